/*
 * Sets up the WGL rendering context of the OpenGL renderer and prepares each window it draws into.
 * The constructor picks a pixel format on the window's device context and creates a context on a
 * temporary window to try it. When that format lacks double buffering with a copying swap,
 * TryExtendedChoice may set a WGL_ARB_pixel_format format on the window instead. SetupResources
 * gives back what the constructor holds however it ends, deleting the context only on failure.
 * InitRenderContextInfo then sets the chosen format on each target window, makes the context
 * current there and applies InitGLState.
 */
#include "Renderer/OpenGL/GLRenderer.h"

#include <GL/gl.h>

#include <string>
#include <string_view>

#include "ObjectBase/Exception.h"
#include "Renderer/OpenGL/GLContextObjects.h"
#include "Renderer/OpenGL/GLErrorText.h"
#include "System/FrameworkServices.h"
#include "Utilities/Debug/DebugOutput.h"

// The set-up's failures carry the lines callers and logs know them by.
#define ORV_GL_SETUP_SITE(line) (::Orv::ThrowSite{__PRETTY_FUNCTION__, ORV_THIS_FILE, (line)})

namespace Orv {
namespace {

constexpr DWORD kWantedFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY;  // 0x424
constexpr DWORD kTemporaryWindowStyle = WS_POPUP | WS_BORDER | WS_SYSMENU;  // 0x80880000
constexpr UINT kMaxExtendedFormats = 64;
// The one generic-flagged format the extended choice takes anyway: its driver reports 0x8465
// for a format that is accelerated.
constexpr DWORD kMisflaggedFlags = 0x8465;
constexpr int kMisflaggedFormat = 14;

// The framework string table's text; empty without an application, a table or the entry.
std::u16string Text(const char16_t* id)
{
    // FrameworkText may answer a string without text; that reads as empty, so the concatenations
    // below never meet a null.
    const WideString text = FrameworkText(id);
    return text.GetText() != nullptr ? std::u16string(text.GetText()) : std::u16string();
}

// The warning box of a set-up failure: the step's text followed at once by the driver hint.
[[noreturn]] void FailWithBox(const char16_t* messageId, const ThrowSite& site)
{
    const std::u16string text = Text(messageId) + Text(u"GL_ERROR_UPDATE_DRIVER");
    const std::u16string caption = Text(u"GL_ERROR_CAPTION");
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
    ThrowException(ExceptionKind::RuntimeError, {}, site);
}

PIXELFORMATDESCRIPTOR BlankDescriptor()
{
    // Zeroed except for the size and version every descriptor carries; InitRenderContextInfo
    // passes it to SetPixelFormat as it is.
    PIXELFORMATDESCRIPTOR d{};
    d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    d.nVersion = 1;
    return d;
}

// What the constructor holds while it runs, given back however it ends.
struct SetupResources
{
    HWND window = nullptr;
    HDC windowDeviceContext = nullptr;
    HWND temporaryWindow = nullptr;
    HDC temporaryDeviceContext = nullptr;
    HGLRC* context = nullptr;  // deleted unless the construction completes
    bool completed = false;

    // Makes no context current first, so a deleted context is never current; each device context
    // is released before its window is destroyed.
    ~SetupResources()
    {
        wglMakeCurrent(nullptr, nullptr);
        if (!completed && context != nullptr && *context != nullptr) {
            wglDeleteContext(*context);
            *context = nullptr;
        }
        if (temporaryDeviceContext != nullptr) {
            ReleaseDC(temporaryWindow, temporaryDeviceContext);
        }
        if (temporaryWindow != nullptr) {
            DestroyWindow(temporaryWindow);
        }
        if (windowDeviceContext != nullptr) {
            ReleaseDC(window, windowDeviceContext);
        }
    }
};

}  // namespace

bool IsWglExtensionSupported(HDC deviceContext, const char* name)
{
    // A null name counts as empty; a space would let a name match across two entries, so both are
    // refused.
    const std::string_view wanted = name != nullptr ? name : "";
    if (wanted.empty() || wanted.find(' ') != std::string_view::npos) {
        return false;
    }
    // wglGetProcAddress answers only with a rendering context current; the constructor makes its
    // first context current before asking.
    const PROC proc = wglGetProcAddress("wglGetExtensionsStringARB");
    if (proc == nullptr) {
        const DWORD error = GetLastError();
        const std::u16string systemText = SystemErrorText(error);
        const std::u16string caption = Text(u"GL_ERROR_CAPTION");
        const std::u16string format =
            Text(u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS") + Text(u"GL_ERROR_UPDATE_DRIVER");
        const std::u16string text = FormatGLErrorText(format, error, systemText);
        MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
        return false;
    }
    const auto getExtensions =
        reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(reinterpret_cast<void (*)()>(proc));
    const char* answer = getExtensions(deviceContext);
    if (answer == nullptr) {
        return false;
    }
    const std::string_view list = answer;
    // Each hit must be a whole word: looking for "WGL_ARB_pixel_format" in
    // "WGL_ARB_pixel_format_float WGL_ARB_pixel_format" first hits at 0, is refused because '_'
    // follows, and the search resumes one character on until the second entry matches.
    for (size_t at = list.find(wanted); at != std::string_view::npos;
         at = list.find(wanted, at + 1)) {
        const size_t end = at + wanted.size();
        if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) {
            return true;
        }
    }
    return false;
}

LGLRenderer::LGLRenderer(const ConstRCPtr<LFontRenderer>& fontRenderer, HWND window)
    : fontRenderer(fontRenderer), window(window), lastPurgeTime(FrameworkTimeMilliseconds())
{
    PIXELFORMATDESCRIPTOR wanted = BlankDescriptor();
    // doubleBuffered still holds its default true here, so double buffering is always asked for.
    wanted.dwFlags = kWantedFlags | (doubleBuffered ? PFD_DOUBLEBUFFER : 0);
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;

    SetupResources held;
    held.window = window;
    held.context = &renderingContext;
    // The window's device context is only needed while the format is chosen.
    held.windowDeviceContext = GetDC(window);
    // ChoosePixelFormat answers the closest format the driver has, and 0 only when it has none.
    pixelFormat = ChoosePixelFormat(held.windowDeviceContext, &wanted);
    if (pixelFormat == 0) {
        FailWithBox(u"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT", ORV_GL_SETUP_SITE(144));
    }

    // A window's pixel format can be set only once, so the first format is tried on a throwaway
    // 1x1 window, leaving the real window free for the extended choice.
    held.temporaryWindow = CreateWindowExW(0, u"STATIC", u"", kTemporaryWindowStyle, 0, 0, 1, 1,
                                           nullptr, nullptr, nullptr, nullptr);
    if (held.temporaryWindow == nullptr) {
        ThrowException(ExceptionKind::RuntimeError, {}, ORV_GL_SETUP_SITE(150));
    }
    held.temporaryDeviceContext = GetDC(held.temporaryWindow);
    if (!SetPixelFormat(held.temporaryDeviceContext, pixelFormat, &wanted)) {
        FailWithBox(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", ORV_GL_SETUP_SITE(161));
    }
    renderingContext = wglCreateContext(held.temporaryDeviceContext);
    if (renderingContext == nullptr) {
        FailWithBox(u"GL_ERROR_MESSAGE_CREATE_CONTEXT", ORV_GL_SETUP_SITE(171));
    }

    // The flags are read from the format actually granted, which can differ from those asked for.
    DescribePixelFormat(held.temporaryDeviceContext, pixelFormat, sizeof(descriptor), &descriptor);
    doubleBuffered = (descriptor.dwFlags & PFD_DOUBLEBUFFER) != 0;
    // A format that supports composition does not count as a copying swap even when it reports
    // one.
    swapCopies = (descriptor.dwFlags & PFD_SWAP_COPY) != 0 &&
                 (descriptor.dwFlags & PFD_SUPPORT_COMPOSITION) == 0;
    wglMakeCurrent(held.temporaryDeviceContext, renderingContext);
    // Only a format missing either property goes to the extended choice; a "no" there keeps the
    // first context, and only a refused format fails.
    if ((!doubleBuffered || !swapCopies) &&
        !TryExtendedChoice(held.temporaryDeviceContext, held.windowDeviceContext)) {
        FailWithBox(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", ORV_GL_SETUP_SITE(247));
    }
    // Completion keeps renderingContext from held's destructor; the temporary window and both
    // device contexts still go.
    held.completed = true;  // the rest is given back by `held`, no context current
}

bool LGLRenderer::TryExtendedChoice(HDC temporaryDeviceContext, HDC windowDeviceContext)
{
    // Every early true keeps the first context and format.
    if (!IsWglExtensionSupported(temporaryDeviceContext, "WGL_ARB_pixel_format")) {
        return true;
    }
    const PROC proc = wglGetProcAddress("wglChoosePixelFormatARB");
    if (proc == nullptr) {
        return true;
    }
    const auto choose =
        reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(reinterpret_cast<void (*)()>(proc));
    // Name-value pairs ended by a 0 name.
    const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB,
                              1,
                              WGL_PIXEL_TYPE_ARB,
                              WGL_TYPE_RGBA_ARB,
                              WGL_DOUBLE_BUFFER_ARB,
                              1,
                              WGL_SWAP_METHOD_ARB,
                              WGL_SWAP_COPY_ARB,
                              0,
                              0};
    int formats[kMaxExtendedFormats] = {};
    UINT count = 0;
    if (!choose(windowDeviceContext, attributes, nullptr, kMaxExtendedFormats, formats, &count) ||
        count == 0) {
        return true;
    }
    // Only the first of the driver's answers, its best match, is considered.
    const int format = formats[0];
    PIXELFORMATDESCRIPTOR chosen{};
    DescribePixelFormat(windowDeviceContext, format, sizeof(chosen), &chosen);
    if (chosen.dwFlags == kMisflaggedFlags && format == kMisflaggedFormat) {
        chosen.dwFlags &= ~PFD_GENERIC_FORMAT;
    }
    // A format still flagged generic is passed over, keeping the first context.
    if ((chosen.dwFlags & PFD_GENERIC_FORMAT) != 0) {
        return true;
    }
    // The only false: the window refused the format, which the constructor reports as a failed
    // pixel format.
    if (!SetPixelFormat(windowDeviceContext, format, &chosen)) {
        return false;
    }
    const HGLRC created = wglCreateContext(windowDeviceContext);
    if (created == nullptr) {
        return true;
    }
    // Forgotten before deletion so textures recorded for this handle are not later deleted in a
    // context that reuses it.
    GLContextObjects::Forget(renderingContext);
    wglDeleteContext(renderingContext);
    renderingContext = created;
    descriptor = chosen;
    doubleBuffered = (chosen.dwFlags & PFD_DOUBLEBUFFER) != 0;
    pixelFormat = format;
    swapCopies = (chosen.dwFlags & PFD_SWAP_COPY) != 0;
    return true;
}

LGLRenderer::~LGLRenderer()
{
    // Making none current first means the context is not current on this thread when it is
    // deleted.
    wglMakeCurrent(nullptr, nullptr);
    if (renderingContext != nullptr) {
        // Its textures go with it: those waiting for it, and those its caches let go of after
        // this, are not deleted in whichever context takes its handle next.
        GLContextObjects::Forget(renderingContext);
        wglDeleteContext(renderingContext);
    }
}

ORVRESULT LGLRenderer::InitRenderContextInfo(const RectT<LongCoord>& viewport, HWND target,
                                             int present, RCPtr<LRenderContextInfo>& context)
{
    // The info reaches the caller before the format is set, so a throw below still leaves it in
    // context.
    RCPtr<LGLRenderContextInfo> created(new LGLRenderContextInfo(viewport, target, present));
    context = created;
    const PIXELFORMATDESCRIPTOR blank = BlankDescriptor();
    // Set on the base device context, then made current on the presenting one; both belong to the
    // target window, where the format applies.
    if (!SetPixelFormat(created->GetDeviceContext(), pixelFormat, &blank)) {
        FailWithBox(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", ORV_GL_SETUP_SITE(334));
    }
    MakeCurrent(created->GetPresentingDeviceContext());
    GLint dimensions[2] = {0, 0};
    // Read only after the context has been made current on the window, as every gl call needs a
    // current context.
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dimensions);
    created->SetMaxViewportSize(dimensions[0], dimensions[1]);
    InitGLState();
    return S_OK;
}

bool LGLRenderer::MakeCurrent(HDC deviceContext)
{
    if (wglMakeCurrent(deviceContext, renderingContext)) {
        return true;
    }
    const DWORD error = GetLastError();
    // Only the first failure is written; every later one just answers false.
    if (!makeCurrentReported) {
        makeCurrentReported = true;
        const std::u16string text = FormatGLErrorText(
            Text(u"GL_ERROR_MESSAGE_MAKE_CONTEXT_CURRENT"), error, SystemErrorText(error));
        *GetDebugLogTarget().narrowOutput << WideString(text.c_str()).ToNarrow().GetText() << "\n"
                                          << std::flush;
    }
    return false;
}

void LGLRenderer::InitGLState()
{
    // Clears to transparent black.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_LIGHTING);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    // Blending by source alpha lets the edges of bitmaps and glyphs mix with what lies beneath.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    // Alignment 1 reads tightly packed rows; GLPixelImage's uploads set their own alignment per
    // image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_ALPHA_TEST);
    // Fully transparent texels of bitmaps and glyphs never reach the frame buffer.
    glAlphaFunc(GL_GREATER, 1.0f / 255.0f);
    // Modulate multiplies each texel by the current colour, so the colour set before a draw tints
    // bitmaps and glyphs, and the white set above leaves them unchanged.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    // Starts the modelview at identity, the base that RenderStart's push builds on.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Enabled once here, so every clip from then on is only a scissor box.
    glEnable(GL_SCISSOR_TEST);
}

}  // namespace Orv
