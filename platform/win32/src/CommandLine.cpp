#include "win32/CommandLine.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <Registry/RegistryTypes.h>

#include "Win32Test/CommandLine.h"
#include "win32/ModuleFileName.h"

namespace {

// As the C runtime reads it back: backslashes are literal unless a double quote follows them.
void AppendQuoted(std::u16string& line, const std::u16string& argument)
{
    if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string::npos) {
        line += argument;
        return;
    }
    line += u'"';
    size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            line.append(backslashes * 2 + 1, u'\\');
        } else {
            line.append(backslashes, u'\\');
        }
        backslashes = 0;
        line += c;
    }
    // The closing quote must not be escaped by the argument's own trailing backslashes.
    line.append(backslashes * 2, u'\\');
    line += u'"';
}

std::vector<std::u16string> ProcessArguments()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::u16string> arguments;
    size_t start = bytes.find('\0');  // the first is the program as started: skipped
    while (start != std::string::npos && start + 1 < bytes.size()) {
        const size_t end = bytes.find('\0', start + 1);
        const std::string argument =
            bytes.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        std::u16string wide;
        if (!Platform::Registry::Utf8ToUtf16(argument, &wide)) {
            // Not UTF-8: each byte as its Latin-1 character, so the argument is not lost.
            wide.assign(argument.begin(), argument.end());
        }
        arguments.push_back(std::move(wide));
        start = end;
    }
    return arguments;
}

std::mutex lock;
std::optional<std::vector<std::u16string>> testArguments;
// Every text handed out stays alive, as the pointers callers hold must.
std::list<std::u16string> lines;

std::u16string Build(const std::vector<std::u16string>& arguments)
{
    std::u16string path(1024, u'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    std::u16string line;
    AppendQuoted(line, path);
    for (const std::u16string& argument : arguments) {
        line += u' ';
        AppendQuoted(line, argument);
    }
    return line;
}

}  // namespace

LPWSTR WINAPI GetCommandLineW()
{
    std::lock_guard guard(lock);
    if (lines.empty()) {
        lines.push_back(Build(testArguments ? *testArguments : ProcessArguments()));
    }
    return lines.back().data();
}

namespace Win32Test {

void SetCommandLineArguments(const std::vector<std::u16string>& arguments)
{
    std::lock_guard guard(lock);
    testArguments = arguments;
    lines.push_back(Build(arguments));
}

void ResetCommandLineArguments()
{
    std::lock_guard guard(lock);
    testArguments.reset();
    lines.push_back(Build(ProcessArguments()));
}

}  // namespace Win32Test
