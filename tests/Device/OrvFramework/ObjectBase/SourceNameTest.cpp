/*
 * Checks how the framework turns compile-time source paths and compiler function signatures into
 * the names its exception texts show. A path becomes the part below its root folder, with
 * backslashes and no extension. A function signature loses its return type, qualifiers and
 * parameters, and takes its template arguments from the bindings GCC or clang append. Each class
 * argument is spelled with the class keyword, and default template arguments are written out.
 * RuntimeTypeName and ClassKeyTypeName give type names in that same spelling, and Thrower shows
 * the result inside a thrown message.
 */
#include "ObjectBase/SourceName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ObjectBase/Exception.h"
#include "ObjectBase/Holder.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/Wrapper.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace OrvTest {

// Stands for a class template whose member throws, such as a queue of wrapped values.
template <class T, unsigned N>
struct Thrower
{
    // The message ORV_THROW builds begins with this member's qualified name, with T and N filled
    // in and T's default arguments added.
    static void Throw() { ORV_THROW(RuntimeError); }
};

// An empty class in OrvTest, used only as a template argument whose namespace must show in the
// names.
class ParamValues
{
};

}  // namespace OrvTest

namespace {

using Orv::Detail::MakeSourceFileText;
using OrvTest::ParamValues;
using OrvTest::Thrower;

// The file names are made at compile time.
static_assert(
    std::string_view(MakeSourceFileText("/src/Device/OrvFramework/ObjectBase/RCPtr.h").text) ==
    "ObjectBase\\RCPtr");

// Each name is made at compile time; the texts live as long as the program.
constexpr auto kFramework =
    MakeSourceFileText("/work/main/Device/OrvFramework/Utilities/Storage/OrvFile.cpp");
// The panel path keeps what follows its Panel/Panel folders; the engine path lies beside the root,
// so it is reached through two parent folders.
constexpr auto kPanel = MakeSourceFileText("Device/Panel/Panel/UI/Common/BufferSizePanel.cpp");
constexpr auto kEngine =
    MakeSourceFileText("/x/Device/DeviceControl/GeneratedCode/Engine/Src/AudioStatus.cpp");
constexpr auto kNested =
    MakeSourceFileText("/home/Device/work/Device/OrvFramework/Renderer/Gdi/GDIRenderer.cpp");
// Paths with no known root are kept whole; only their separators and extension change.
constexpr auto kDottedFolder = MakeSourceFileText("other/v1.2/file");
constexpr auto kOtherExtension = MakeSourceFileText("lib/name.inl");

TEST(SourceFile, RelativeToItsRootWithoutExtensionWithBackslashes)
{
    const struct
    {
        std::string_view expected;
        std::string_view actual;
    } cases[] = {
        {"Utilities\\Storage\\OrvFile", kFramework.text},
        {"UI\\Common\\BufferSizePanel", kPanel.text},
        {"..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\AudioStatus", kEngine.text},
        // A folder of that name higher up the build path does not count.
        {"Renderer\\Gdi\\GDIRenderer", kNested.text},
        // Dots in folder names are not extensions.
        {"other\\v1.2\\file", kDottedFolder.text},
        {"lib\\name", kOtherExtension.text},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
    // The macro gives the including file's own name, here taken below OrvFramework.
    EXPECT_STREQ(ORV_THIS_FILE, "ObjectBase\\SourceNameTest");
}

TEST(FunctionName, ReadsAsTheMessagesSpellIt)
{
    // Each row is a signature as a compiler's function-name macro spells it, beside the name the
    // messages use. The return type, static, virtual, const and parameters are dropped, and
    // template parameters are replaced by their bound values. Class types gain the class keyword,
    // and the blank after each comma is dropped. Example: RCPtrQueue<T, N> with T =
    // Orv::LNotification and N = 256 becomes RCPtrQueue<class Orv::LNotification,256>.
    const struct
    {
        const char* pretty;
        const char* expected;
    } cases[] = {
        {"void Orv::LRefCountedObject::SetUnshareable(bool)",
         "Orv::LRefCountedObject::SetUnshareable"},
        {"virtual void Orv::LGDIRenderer::DrawBitmap(const Orv::RectT<double>&, int) const",
         "Orv::LGDIRenderer::DrawBitmap"},
        {"ORVRESULT LRootModuleEngine::Initialize()", "LRootModuleEngine::Initialize"},
        {"Orv::File::File(const char*)", "Orv::File::File"},
        {"static void Orv::LApp::Run()", "Orv::LApp::Run"},
        {"void Orv::ConstRCPtr<T>::Unshare() [with T = Orv::LRefCountedObject]",
         "Orv::ConstRCPtr<class Orv::LRefCountedObject>::Unshare"},
        {"T Orv::RCPtrQueue<T, N>::Dequeue() [with T = Orv::LNotification; long unsigned int N = "
         "256]",
         "Orv::RCPtrQueue<class Orv::LNotification,256>::Dequeue"},
        {"void Orv::LHolder<T>::Set(T) [with T = int]", "Orv::LHolder<int>::Set"},
        {"void Orv::Q<T>::F() [with T = Orv::LWrapper<Orv::ParamValues, Orv::LRefCountedObject>]",
         "Orv::Q<class Orv::LWrapper<class Orv::ParamValues,class Orv::LRefCountedObject>>::F"},
        {"std::vector<int, std::allocator<int> > Orv::X::Items() const", "Orv::X::Items"},
        {"Orv::X::operator bool() const", "Orv::X::operator bool"},
        {"void Orv::X::operator()(int)", "Orv::X::operator()"},
        {"main", "main"},
        // clang spells a class template's member with its arguments in place and no bindings.
        {"int32_t Orv::RCPtrArray<OrvTest::LButton, 1, 0>::RemoveItem(uint32_t, RCPtr<T> &)",
         "Orv::RCPtrArray<class OrvTest::LButton,1,0>::RemoveItem"},
        {"void Orv::Q<Orv::LWrapper<Orv::ParamValues, int>>::F()",
         "Orv::Q<class Orv::LWrapper<class Orv::ParamValues,int>>::F"},
        // clang 14 lists the bindings after the name, separated by commas and without "with";
        // their values hold parentheses and brackets of their own.
        {"void Orv::RCQueue<int, 256>::Push(int) [T = int, N = 256]",
         "Orv::RCQueue<int,256>::Push"},
        {"void Orv::ArrayUtils::Sort(IArray<T> &, uint32_t, uint32_t, Less) [T = int, Less = "
         "(lambda at /src/tests/ArrayUtilsTest.cpp:95:30)]",
         "Orv::ArrayUtils::Sort"},
        {"Orv::CAutoNotificationDisabler<OrvTest::(anonymous namespace)::LDerived>::"
         "CAutoNotificationDisabler(const RCPtr<LNotificationHandler<T>> &, int) [T = "
         "OrvTest::(anonymous namespace)::LDerived]",
         "Orv::CAutoNotificationDisabler<class OrvTest::(anonymous "
         "namespace)::LDerived>::CAutoNotificationDisabler"},
        // clang writes a returned reference or pointer against the name.
        {"Orv::LControl &Orv::LControl::ChildControlList::GetAt(uint32_t)",
         "Orv::LControl::ChildControlList::GetAt"},
        {"const Orv::LControl *Orv::LControl::ChildControlList::Find(int) const",
         "Orv::LControl::ChildControlList::Find"},
        // A trailing bracket that is not a list of bindings stays part of the name.
        {"Orv::X::operator[]", "Orv::X::operator[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Orv::Detail::QualifiedFunctionName(c.pretty), c.expected) << c.pretty;
    }
}

TEST(FunctionName, NamesDefaultTemplateArgumentsTheCompilerLeavesOut)
{
    struct Row
    {
        const char* pretty;
        const char* expected;
    };
    // Where the compiler left out a default template argument, the known defaults are put back.
    // LWrapper gains class Orv::LRefCountedObject, and the RCPtrArray family ends in 1,0, or in
    // 4,0 when only 4 is given.
    const Row rows[] = {
        {"T Orv::RCPtrQueue<T, N>::Dequeue() [with T = Orv::LWrapper<Orv::ParamValues>; unsigned "
         "int N = 256]",
         "Orv::RCPtrQueue<class Orv::LWrapper<class Orv::ParamValues,class "
         "Orv::LRefCountedObject>,256>::Dequeue"},
        {"void Orv::Q<T>::F() [with T = Orv::RCPtrArray<Orv::LButton>]",
         "Orv::Q<class Orv::RCPtrArray<class Orv::LButton,1,0>>::F"},
        {"void Orv::Q<T>::F() [with T = Orv::ConstRCPtrArray<Orv::LButton, 4>]",
         "Orv::Q<class Orv::ConstRCPtrArray<class Orv::LButton,4,0>>::F"},
        {"void Orv::Q<T>::F() [with T = Orv::LRCPtrArray<Orv::LWrapper<Orv::X> >]",
         "Orv::Q<class Orv::LRCPtrArray<class Orv::LWrapper<class Orv::X,class "
         "Orv::LRefCountedObject>,1,0>>::F"},
        // Given in full, nothing is added; a template of the same last name elsewhere is not ours.
        {"void Orv::Q<T>::F() [with T = Orv::RCPtrArray<Orv::LButton, 2, 3>]",
         "Orv::Q<class Orv::RCPtrArray<class Orv::LButton,2,3>>::F"},
        {"void Orv::Q<T>::F() [with T = Other::LWrapper<Orv::X>]",
         "Orv::Q<class Other::LWrapper<class Orv::X>>::F"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Orv::Detail::QualifiedFunctionName(row.pretty), row.expected) << row.pretty;
    }
}

// Checks the defaults added above against the templates themselves: if a template's default
// arguments change, the short spelling no longer matches its run-time type name.
TEST(FunctionName, EveryDefaultArgumentRowMatchesTheTemplateItself)
{
    // The run-time type name lists every argument, defaults included.
    struct Row
    {
        const char* shortSpelling;
        std::string full;
    };
    using Orv::Detail::RuntimeTypeName;
    const Row rows[] = {
        {"Orv::LWrapper<OrvTest::ParamValues>",
         RuntimeTypeName(typeid(Orv::LWrapper<ParamValues>))},
        {"Orv::RCPtrArray<Orv::LRefCountedObject>",
         RuntimeTypeName(typeid(Orv::RCPtrArray<Orv::LRefCountedObject>))},
        {"Orv::ConstRCPtrArray<Orv::LRefCountedObject>",
         RuntimeTypeName(typeid(Orv::ConstRCPtrArray<Orv::LRefCountedObject>))},
        {"Orv::LRCPtrArray<Orv::LRefCountedObject>",
         RuntimeTypeName(typeid(Orv::LRCPtrArray<Orv::LRefCountedObject>))},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Orv::Detail::ClassKeyTypeName(row.shortSpelling), row.full);
    }
}

TEST(FunctionName, AThrownTextNamesTheDefaultArguments)
{
    try {
        // The text names ParamValues with its real namespace, OrvTest, and shows LWrapper's
        // default second argument.
        Thrower<Orv::LWrapper<ParamValues>, 256>::Throw();
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(),
                    ::testing::StartsWith("Runtime Error : OrvTest::Thrower<class "
                                          "Orv::LWrapper<class OrvTest::ParamValues,class "
                                          "Orv::LRefCountedObject>,256>::Throw : "));
    }
}

TEST(TypeName, ClassKeywordBlankAndQualifiedName)
{
    // Class types get the class keyword and built-in types none; a name that already carries
    // struct keeps it.
    EXPECT_EQ(Orv::Detail::RuntimeTypeName(typeid(Orv::LRefCountedObject)),
              "class Orv::LRefCountedObject");
    EXPECT_EQ(Orv::Detail::RuntimeTypeName(typeid(Orv::LHolder<int>)), "class Orv::LHolder<int>");
    EXPECT_EQ(Orv::Detail::RuntimeTypeName(typeid(unsigned int)), "unsigned int");
    EXPECT_EQ(Orv::Detail::ClassKeyTypeName("struct Foo"), "struct Foo");
    // Integer arguments without the demangler's suffixes.
    EXPECT_EQ(Orv::Detail::ClassKeyTypeName("Orv::A<1u, 256ul, -3l, 7>"),
              "class Orv::A<1,256,-3,7>");
    // Only whole integer literals lose their suffixes: u1 is read as a class name, and 1x is left
    // as written.
    EXPECT_EQ(Orv::Detail::ClassKeyTypeName("Orv::A<u1, 1x>"), "class Orv::A<class u1,1x>");
}

}  // namespace
