// Display-list blocks on a real context: recording, calling, and the block's bounds.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "GLFixture.h"
#include "Renderer/OpenGL/GLDisplayList.h"

namespace {

using Orv::LGLDisplayList;
using Orv::RCPtr;

// Fixture that records one-pixel squares into display-list blocks and reads row 0 of the frame to
// see which of them were drawn.
class GLDisplayListTest : public GLTest::GLFixture
{
protected:
    // Records a one-pixel white square at (x, 0) into list `index` of the block.
    static void RecordPixel(LGLDisplayList& list, int32_t index, float x)
    {
        // Any recording must be bracketed by BeginRecord and EndRecord. The assertions return
        // early from this void helper if either step fails.
        ASSERT_EQ(list.BeginRecord(index), S_OK);
        glColor4f(1, 1, 1, 1);
        // The quad spans (x, 0) to (x + 1, 1), which the tests expect to whiten pixel x of row 0.
        glBegin(GL_QUADS);
        glVertex2f(x, 0);
        glVertex2f(x, 1);
        glVertex2f(x + 1, 1);
        glVertex2f(x + 1, 0);
        glEnd();
        ASSERT_EQ(list.EndRecord(), S_OK);
    }

    // Which of the first pixels of row 0 are white.
    std::vector<bool> WhitePixels(int32_t count)
    {
        // The first count words of the frame are row 0. Only opaque white counts as white.
        const std::vector<uint32_t> frame = gl.ReadFrame();
        std::vector<bool> white(count);
        for (int32_t x = 0; x < count; ++x) {
            white[x] = frame[x] == 0xFFFFFFFFu;
        }
        return white;
    }
};

TEST_F(GLDisplayListTest, NothingToCallOrEndBeforeTheFirstRecording)
{
    RCPtr<LGLDisplayList> list(new LGLDisplayList(1));
    // Before any recording the block has no names: its first name is -1, and both Call and
    // EndRecord fail.
    EXPECT_EQ(list->Call(0, 1), E_FAIL);
    EXPECT_EQ(list->EndRecord(), E_FAIL);
    EXPECT_EQ(list->GetFirstName(), -1);
}

TEST_F(GLDisplayListTest, RecordedListDrawsOnlyWhenCalled)
{
    RCPtr<LGLDisplayList> list(new LGLDisplayList(1));
    RecordPixel(*list, 0, 2);
    // Recording only compiles the list, so the frame stays unchanged until Call.
    EXPECT_EQ(WhitePixels(4), (std::vector<bool>{false, false, false, false}))
        << "compiling draws nothing";
    EXPECT_EQ(list->Call(0, 1), S_OK);
    EXPECT_EQ(WhitePixels(4), (std::vector<bool>{false, false, true, false}));
}

TEST_F(GLDisplayListTest, CallsARangeOfTheBlock)
{
    RCPtr<LGLDisplayList> list(new LGLDisplayList(3));
    for (int32_t i = 0; i < 3; ++i) {
        RecordPixel(*list, i, static_cast<float>(i));
    }
    // Call(1, 2) runs lists 1 and 2 of the block, whitening pixels 1 and 2.
    EXPECT_EQ(list->Call(1, 2), S_OK);
    EXPECT_EQ(WhitePixels(4), (std::vector<bool>{false, true, true, false}));
    // A start equal to the list count is accepted when the count is 0.
    EXPECT_EQ(list->Call(3, 0), S_OK) << "an empty range at the end is no error";
}

// Ranges outside the block reached lists of other blocks: the one before this block with a
// negative start, past its end with a negative count.
TEST_F(GLDisplayListTest, RangesOutsideTheBlockAreRefusedAndCallNothing)
{
    RCPtr<LGLDisplayList> before(new LGLDisplayList(1));
    RCPtr<LGLDisplayList> list(new LGLDisplayList(1));
    RCPtr<LGLDisplayList> after(new LGLDisplayList(1));
    RecordPixel(*before, 0, 0);
    RecordPixel(*list, 0, 1);
    RecordPixel(*after, 0, 2);
    ASSERT_EQ(list->GetFirstName(), before->GetFirstName() + 1) << "names are consecutive";
    ASSERT_EQ(after->GetFirstName(), list->GetFirstName() + 1);

    struct RangeCase
    {
        const char* name;
        int32_t start;
        int32_t count;
    };
    // In a block of one list, a range passes only if both values are non-negative and start +
    // count is at most 1. INT_MAX + 1 must be refused without the sum wrapping.
    const RangeCase cases[] = {
        {"two lists of one", 0, 2},
        {"start before the block", -1, 1},
        {"start before, count reaching into it", -1, 2},
        {"negative count", 1, -1},
        {"start past the end", 1, 1},
        {"sum past INT_MAX", INT_MAX, 1},
        {"both negative", INT_MIN, -1},
    };
    for (const RangeCase& c : cases) {
        EXPECT_EQ(list->Call(c.start, c.count), E_INVALIDARG) << c.name;
        // Nothing is drawn, not even the neighbours' pixels 0 and 2.
        EXPECT_EQ(WhitePixels(3), (std::vector<bool>{false, false, false})) << c.name;
    }
}

// Recording outside the block replaced another block's geometry.
TEST_F(GLDisplayListTest, RecordingOutsideTheBlockIsRefused)
{
    RCPtr<LGLDisplayList> list(new LGLDisplayList(1));
    RCPtr<LGLDisplayList> after(new LGLDisplayList(1));
    RecordPixel(*list, 0, 0);
    RecordPixel(*after, 0, 2);
    ASSERT_EQ(after->GetFirstName(), list->GetFirstName() + 1);
    // Index 1 equals the list count and -1 is negative, so neither one may start compiling.
    EXPECT_EQ(list->BeginRecord(1), E_INVALIDARG);
    EXPECT_EQ(list->BeginRecord(-1), E_INVALIDARG);
    GLint compiling = 0;
    glGetIntegerv(GL_LIST_INDEX, &compiling);
    // A GL_LIST_INDEX of 0 shows that no glNewList was left open.
    EXPECT_EQ(compiling, 0) << "no list is being compiled";
    // The neighbour's list still draws its own pixel 2.
    EXPECT_EQ(after->Call(0, 1), S_OK);
    EXPECT_EQ(WhitePixels(3), (std::vector<bool>{false, false, true}));
}

TEST_F(GLDisplayListTest, BlockOfNoListsCannotRecord)
{
    RCPtr<LGLDisplayList> none(new LGLDisplayList(0));
    // With zero lists, index 0 is out of range. Call fails with E_FAIL even for an empty range,
    // because nothing was ever recorded.
    EXPECT_EQ(none->BeginRecord(0), E_INVALIDARG);
    EXPECT_EQ(none->Call(0, 0), E_FAIL);
}

TEST_F(GLDisplayListTest, ReleasingTheBlockDeletesItsLists)
{
    RCPtr<LGLDisplayList> list(new LGLDisplayList(2));
    // Only index 0 is recorded, yet both names of the block exist afterwards.
    RecordPixel(*list, 0, 0);
    const auto first = static_cast<GLuint>(list->GetFirstName());
    ASSERT_TRUE(glIsList(first));
    ASSERT_TRUE(glIsList(first + 1));
    // Dropping the last reference deletes every list in the block.
    list = nullptr;
    EXPECT_FALSE(glIsList(first));
    EXPECT_FALSE(glIsList(first + 1));
}

}  // namespace
