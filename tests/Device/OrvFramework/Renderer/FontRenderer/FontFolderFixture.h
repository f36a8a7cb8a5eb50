#pragma once
// A Fonts folder of the test's own: a fresh host folder that SHGetFolderPathW(CSIDL_FONTS)
// answers with while the fixture lives, and the catalogue emptied afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ObjectBase/StringT.h"
#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Win32Test/FontsFolder.h"

class FontFolderFixture : public testing::Test
{
protected:
    FontFolderFixture()
    {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        for (char& c : name) {
            c = c == '/' ? '_' : c;
        }
        folder = std::filesystem::temp_directory_path() /
                 ("quorvel-fonts-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        Win32Test::SetFontsFolder(folder.string());
    }

    ~FontFolderFixture() override
    {
        Orv::ClearFontCatalog();
        Win32Test::ResetFontsFolder();
        std::filesystem::remove_all(folder);
    }

    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // The path the catalogue records for a file of the folder: the folder's answer, "\", the name.
    Orv::WideString PathOf(const std::string& name) const
    {
        return Orv::WideString((folder.string() + "\\" + name).c_str());
    }

    std::filesystem::path folder;
};
