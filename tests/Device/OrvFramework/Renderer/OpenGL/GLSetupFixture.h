#pragma once
// The OpenGL renderer's set-up under test: an application whose framework string table holds the
// OpenGL texts, boxes recorded instead of shown, the WGL layer's record and failures reset, and a
// renderer that can be constructed (its drawing operations, not under test here, draw nothing).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../DrawsNothing.h"
#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/StringTable.h"
#include "Renderer/OpenGL/GLRenderer.h"
#include "WglTest/Wgl.h"
#include "Win32Test/DebugOutputSink.h"
#include "Win32Test/HeadlessWindow.h"
#include "Win32Test/MessageBox.h"
#include "Win32Test/Windowing.h"

namespace GLSetupTest {

inline constexpr const char16_t* kCaption = u"OpenGL Error";
inline constexpr const char16_t* kHint =
    u"Updating your video card driver, with the latest driver from the manufacturer of your "
    u"video card, may solve this issue.";

// The English texts of the framework string table, as the program's resource carries them.
inline Orv::RCPtr<Orv::LStringTable> FrameworkStrings()
{
    Orv::RCPtr<Orv::LStringTable> table(new Orv::LStringTable());
    table->SetString(u"GL_ERROR_CAPTION", Orv::WideString(kCaption));
    table->SetString(u"GL_ERROR_UPDATE_DRIVER", Orv::WideString(kHint));
    table->SetString(u"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT",
                     Orv::WideString(u"ChoosePixelFormat failed."));
    table->SetString(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT",
                     Orv::WideString(u"SetPixelFormat failed."));
    table->SetString(u"GL_ERROR_MESSAGE_CREATE_CONTEXT",
                     Orv::WideString(u"wglCreateContext failed."));
    table->SetString(u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS",
                     Orv::WideString(u"wglGetProcAddress of wglGetExtensionsStringARB failed with "
                                     u"error %d: %s."));
    table->SetString(u"GL_ERROR_MESSAGE_MAKE_CONTEXT_CURRENT",
                     Orv::WideString(u"wglMakeCurrent failed with error %d: %s."));
    return table;
}

// The set-up alone: the drawing operations are another part's and draw nothing here.
class SetupOnlyRenderer : public RendererTest::DrawsNothing<Orv::LGLRenderer>
{
public:
    using DrawsNothing::DrawsNothing;
    using LGLRenderer::MakeCurrent;

    Orv::ORVRESULT GetFontMetrics(const Orv::ConstRCPtr<Orv::LFont>&, int&, int&, int&) override
    {
        return E_NOTIMPL;
    }
    Orv::RectT<float> MeasureText(const Orv::WideString&,
                                  const Orv::ConstRCPtr<Orv::LFont>&) override
    {
        return {};
    }
    Orv::ORVRESULT DrawContextRect(const Orv::RCPtr<Orv::LRenderContextInfo>&,
                                   const Orv::PointT<Orv::LongCoord>&,
                                   const Orv::RectT<Orv::LongCoord>&) override
    {
        return E_NOTIMPL;
    }
    Orv::ORVRESULT DrawContext(const Orv::RCPtr<Orv::LRenderContextInfo>&,
                               const Orv::PointT<Orv::LongCoord>&) override
    {
        return E_NOTIMPL;
    }
};

inline Orv::RCPtr<SetupOnlyRenderer> MakeRenderer(HWND window)
{
    return Orv::RCPtr<SetupOnlyRenderer>(new SetupOnlyRenderer(nullptr, window));
}

// The application, the box recorder and a clean WGL layer around each test.
class SetupEnvironment
{
public:
    SetupEnvironment() : app(new Orv::Test::FrameworkTestApp(nullptr, FrameworkStrings()))
    {
        WglTest::Reset();
        Win32Test::SetMessageBoxRecorder(&boxes);
        Win32Test::TakeDebugOutput();
    }
    ~SetupEnvironment()
    {
        Win32Test::SetMessageBoxRecorder(nullptr);
        WglTest::Reset();
    }
    SetupEnvironment(const SetupEnvironment&) = delete;
    SetupEnvironment& operator=(const SetupEnvironment&) = delete;

    Win32Test::MessageBoxRecorder boxes;
    Orv::RCPtr<Orv::LFrameworkApp> app;
};

}  // namespace GLSetupTest
