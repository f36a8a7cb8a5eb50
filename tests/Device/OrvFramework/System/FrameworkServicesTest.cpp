// The services the application lends the layers below it: the answers without an application,
// the forwarding while one is registered, and a clear by anyone else that leaves them in place.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "System/FrameworkServices.h"

namespace {

using Orv::WideString;

class FakeServices final : public Orv::IFrameworkServices
{
public:
    double GetTimeSeconds() override { return seconds; }
    uint32_t GetTimeMilliseconds() const override { return milliseconds; }
    bool GetFrameworkText(const char16_t* id, WideString& text) const override
    {
        const auto found = texts.find(id);
        if (found == texts.end()) {
            return false;
        }
        text = WideString(found->second.c_str());
        return true;
    }
    Orv::ORVRESULT GetSystemFont(WideString& face, float& size, int32_t& style) override
    {
        if (systemFont.empty()) {
            return -1;
        }
        face = WideString(systemFont.c_str());
        size = 9.0f;
        style = 0;
        return 0;
    }

    double seconds = 0.0;
    uint32_t milliseconds = 0;
    std::map<std::u16string, std::u16string> texts;
    std::u16string systemFont;
};

std::u16string Text(const WideString& text)
{
    return text.GetText() != nullptr ? std::u16string(text.GetText()) : std::u16string();
}

class FrameworkServices : public ::testing::Test
{
protected:
    void TearDown() override { Orv::SetFrameworkServices(nullptr); }
};

TEST_F(FrameworkServices, WithoutAnApplicationTheClockIsZeroAndTextsAreEmpty)
{
    ASSERT_EQ(Orv::GetFrameworkServices(), nullptr);
    EXPECT_EQ(Orv::FrameworkTimeMilliseconds(), 0u);
    EXPECT_EQ(Orv::FrameworkTimeSeconds(), 0.0);
    EXPECT_EQ(Text(Orv::FrameworkText(u"REMAINING")), u"");
    EXPECT_EQ(Text(Orv::FrameworkSystemFontFace()), u"");
}

TEST_F(FrameworkServices, RegisteredServicesAnswerForTheApplication)
{
    FakeServices services;
    services.seconds = 12.5;
    services.milliseconds = 0xFFFFFFF0u;  // near the wrap, which must pass through unchanged
    services.texts[u"REMAINING"] = u"remaining";
    Orv::SetFrameworkServices(&services);

    EXPECT_EQ(Orv::FrameworkTimeSeconds(), 12.5);
    EXPECT_EQ(Orv::FrameworkTimeMilliseconds(), 0xFFFFFFF0u);
    EXPECT_EQ(Text(Orv::FrameworkText(u"REMAINING")), u"remaining");
    // An id the table lacks gives an empty text, not the previous answer.
    EXPECT_EQ(Text(Orv::FrameworkText(u"HOURS_PLURAL")), u"");
    // A failed system-font query gives no face, whatever the application left in it.
    EXPECT_EQ(Text(Orv::FrameworkSystemFontFace()), u"");
    services.systemFont = u"Tahoma";
    EXPECT_EQ(Text(Orv::FrameworkSystemFontFace()), u"Tahoma");
}

TEST_F(FrameworkServices, OnlyTheRegisteredServicesClearThemselves)
{
    FakeServices current;
    current.milliseconds = 7;
    FakeServices gone;
    Orv::SetFrameworkServices(&current);

    // An application that is no longer the current one goes away after its successor came.
    Orv::ClearFrameworkServices(&gone);
    EXPECT_EQ(Orv::GetFrameworkServices(), &current);
    EXPECT_EQ(Orv::FrameworkTimeMilliseconds(), 7u);

    Orv::ClearFrameworkServices(&current);
    EXPECT_EQ(Orv::GetFrameworkServices(), nullptr);
    EXPECT_EQ(Orv::FrameworkTimeMilliseconds(), 0u);
}

}  // namespace
