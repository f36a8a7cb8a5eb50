#pragma once
// An application whose system (icon-title) font is the test's choice.

#include "ApplicationTest/FrameworkTestApp.h"

class SystemFontApp : public Orv::Test::FrameworkTestApp
{
public:
    explicit SystemFontApp(const char16_t* face) : face(face) {}
    Orv::ORVRESULT GetSystemFont(Orv::WideString& name, float& size, int32_t& style) override
    {
        name = Orv::WideString(face);
        size = 9.0f;
        style = 0;
        return S_OK;
    }

private:
    const char16_t* face;
};
