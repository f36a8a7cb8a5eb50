// A knob built from a skin whose four gesture CreateParams are any text, then turned by any
// sequence of drags, pointer moves (with Ctrl held or not), keys, wheels and values set from
// outside. Nothing may crash or raise a sanitizer report, the position stays a number in 0 .. 1,
// the frame shown is one of the knob's frames, and once the knob is released no control, look or
// visual part is left.
//
// Input: up to four lines (the values of "LINEAR_GESTURE_FULL_RANGE",
// "RADIAL_GESTURE_START_ANGLE", "RADIAL_GESTURE_END_ANGLE", "FINE_ADJUST_MULTIPLIER"; a missing
// line leaves that parameter out) ended by a zero byte; then one byte choosing the looks (low 3
// bits: 0 .. 7 frames; bit 3: a focus and a disabled look after the gap), then records of three
// bytes:
//   byte 0 % 8: 0 drag start at (byte 1, byte 2) - 128 (255 in byte 1: a point far outside),
//               1 drag end, 2 move to (byte 1, byte 2) - 128 (bit 0 of byte 0 >> 3: Ctrl held),
//               3 key (virtual key 0x20 + byte 1 % 16; byte 2 bit 0 down, bit 1 Shift, bit 2
//               Ctrl), 4 wheel (code byte 1 % 4), 5 horizontal wheel, 6 SetValue(byte 1 / 200 -
//               0.1), 7 focus (byte 1 bit 0) and enabled (bit 1) flags
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Application/ControlCreateFunction.h"
#include "Application/FrameworkApp.h"
#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/Look.h"
#include "ControlBase/VisualPart.h"
#include "Controls/Knob.h"
#include "gdiplus.h"

namespace {

class CtrlKeyApp : public Orv::Test::FrameworkTestApp
{
public:
    Orv::ORVRESULT GetKeyState(int32_t virtualKey, bool& down, bool& toggled) override
    {
        down = virtualKey == 0x11 && ctrl;
        toggled = false;
        return S_OK;
    }
    bool ctrl = false;
};

struct Environment
{
    Environment()
    {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
        keys = new CtrlKeyApp();
        application = Orv::RCPtr<Orv::LFrameworkApp>(keys);
    }
    ULONG_PTR token = 0;
    CtrlKeyApp* keys = nullptr;
    Orv::RCPtr<Orv::LFrameworkApp> application;
};

const char* const kParameters[] = {"LINEAR_GESTURE_FULL_RANGE", "RADIAL_GESTURE_START_ANGLE",
                                   "RADIAL_GESTURE_END_ANGLE", "FINE_ADJUST_MULTIPLIER"};

// Text as XML character data: markup escaped, control characters and bytes past ASCII dropped
// (the reader's own handling of them is another target's).
std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        }
    }
    return out;
}

std::string SkinDocument(const std::vector<std::string>& values, int frames, bool stateLooks)
{
    std::string looks;
    std::string lookList;
    int count = frames;
    for (int i = 0; i < frames + 2; ++i) {
        looks += "<Colorizer Name=\"c" + std::to_string(i) +
                 "\" ColorType=\"SolidFill\" Color=\"FF" + std::to_string(100000 + i) + "\"/>";
    }
    std::string parts;
    std::string lookDefs;
    for (int i = 0; i < frames + 2; ++i) {
        const std::string n = std::to_string(i);
        parts += "<Part Name=\"p" + n + "\" ColorizerName=\"c" + n +
                 "\" Width=\"4\" Height=\"4\" ResizeType=\"Stretch\"/>";
        lookDefs += "<Look Name=\"l" + n + "\"><ClientPart Name=\"p" + n +
                    "\" OffsetLeft=\"0\" OffsetTop=\"0\" OffsetRight=\"0\" "
                    "OffsetBottom=\"0\"/></Look>";
    }
    for (int i = 0; i < frames; ++i) {
        lookList +=
            "<Look Name=\"l" + std::to_string(i) + "\" Index=\"" + std::to_string(i) + "\"/>";
    }
    if (stateLooks) {
        lookList += "<Look Name=\"l" + std::to_string(frames) + "\" Index=\"" +
                    std::to_string(frames + 1) + "\"/><Look Name=\"l" + std::to_string(frames + 1) +
                    "\" Index=\"" + std::to_string(frames + 2) + "\"/>";
        count = frames + 3;
    }
    std::string params;
    for (size_t i = 0; i < values.size() && i < 4; ++i) {
        params += std::string("<CreateParam ID=\"") + kParameters[i] + "\">" + Escaped(values[i]) +
                  "</CreateParam>";
    }
    return "<Document><Colorizers>" + looks + "</Colorizers><Parts>" + parts + "</Parts><Looks>" +
           lookDefs + "</Looks><LookLists><LookList Name=\"Strip\" NumLooks=\"" +
           std::to_string(count) + "\">" + lookList +
           "</LookList></LookLists><Skins><Skin Name=\"S\"><SubControl Class=\"Framework.Knob\" "
           "Name=\"knob\" XPositionAbs=\"0\" YPositionAbs=\"0\" XSizeAbs=\"40\" YSizeAbs=\"40\">"
           "<CreateParamList>" +
           params + "</CreateParamList><Skin Name=\"knob\"" +
           (frames > 0 || stateLooks ? " LookList=\"Strip\"" : "") +
           "></Skin></SubControl></Skin></Skins></Document>";
}

void Check(Orv::LKnob& knob)
{
    const double p = knob.GetValuePosition();
    if (!(p >= 0 && p <= 1)) {
        std::abort();
    }
    const int32_t shown = knob.FirstVisibleLookIndex();
    if (knob.GetFrameCount() > 0 &&
        (shown < 0 || static_cast<uint32_t>(shown) >= knob.GetFrameCount())) {
        std::abort();
    }
}

void Run(Orv::LKnob& knob, CtrlKeyApp& keys, const uint8_t* data, size_t size)
{
    for (size_t at = 0; at + 3 <= size && at < 3 * 256; at += 3) {
        const uint8_t op = data[at];
        const uint8_t a = data[at + 1];
        const uint8_t b = data[at + 2];
        const double x = a == 255 ? 1e300 : static_cast<double>(a) - 128;
        const double y = static_cast<double>(b) - 128;
        switch (op % 8) {
            case 0:
                knob.SetDragInput(Orv::PointD{x, y}, true);
                knob.UpdateConditions();
                break;
            case 1:
                knob.SetDragInput(Orv::PointD{0, 0}, false);
                knob.UpdateConditions();
                break;
            case 2:
                keys.ctrl = ((op >> 3) & 1) != 0;
                knob.OnMouseMoveHook(Orv::RCPtr<Orv::LPointWithModifiersParam>(
                    new Orv::LPointWithModifiersParam(a - 128, b - 128, 0, 0)));
                break;
            case 3: {
                Orv::KeyModifierFlags modifiers = 0;
                if ((b & 2) != 0) {
                    modifiers |= Orv::KeyModifier::kShift;
                }
                if ((b & 4) != 0) {
                    modifiers |= Orv::KeyModifier::kCtrl;
                }
                const Orv::KeyCode key(0x20u + a % 16u, (b & 1) != 0, false, modifiers);
                knob.OnKeyHook(Orv::RCPtr<Orv::LKeyParam>(new Orv::LKeyParam(key, 1)));
                break;
            }
            case 4:
                knob.OnWheel(
                    Orv::RCPtr<Orv::LMouseWheelParam>(new Orv::LMouseWheelParam(0, 0, 0, a % 4)));
                break;
            case 5:
                knob.OnHWheel(
                    Orv::RCPtr<Orv::LMouseWheelParam>(new Orv::LMouseWheelParam(0, 0, 0, a % 4)));
                break;
            case 6:
                knob.SetValue(a / 200.0 - 0.1);
                break;
            default:
                knob.SetEnabled((a & 2) != 0);
                knob.UpdateConditions();
                break;
        }
        Check(knob);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Environment environment;
    size_t end = 0;
    while (end < size && data[end] != 0) {
        ++end;
    }
    if (end >= size) {
        return 0;
    }
    std::vector<std::string> values;
    std::string line;
    for (size_t i = 0; i < end; ++i) {
        if (data[i] == '\n') {
            values.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(data[i]);
        }
    }
    if (!line.empty()) {
        values.push_back(line);
    }
    const uint8_t choice = end + 1 < size ? data[end + 1] : 0;
    const std::string document = SkinDocument(values, choice & 7, (choice & 8) != 0);

    Orv::RCPtr<Orv::LControlFactory> factory(new Orv::LControlFactory(u"Quorvel"));
    factory->RegisterControlCreateFunction(u"Framework.Knob",
                                           &Orv::ControlCreateFunction<Orv::LKnob>);
    if (factory->ParseXml(document.data(), document.size()) != 0) {
        std::abort();  // the document is ours: it must read
    }
    environment.application->SetControlFactory(factory);
    factory->currentSkinIndex = 0;
    {
        const Orv::RCPtr<Orv::LKnob> knob =
            Orv::DynamicRCPtrCast<Orv::LKnob>(factory->CreateControlByName(u"knob", nullptr));
        if (!knob) {
            std::abort();
        }
        Check(*knob);
        const size_t records = end + 2 <= size ? end + 2 : size;
        Run(*knob, *environment.keys, data + records, size - records);
        knob->Close();
    }
    environment.application->SetControlFactory(nullptr);
    factory = nullptr;
    if (Orv::LControl::GetLiveCount() != 0 || Orv::LLook::GetLiveCount() != 0 ||
        Orv::LVisualPart::GetLiveCount() != 0) {
        std::abort();
    }
    return 0;
}
