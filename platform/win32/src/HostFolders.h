#pragma once
// Host folders the layer makes for the machine's special folders, inside this layer only.

#include <string>

namespace Win32Internal {

bool IsFolder(const std::string& path);

// Each missing folder along the path, as mkdir -p; true when the path is a folder at the end.
bool MakeFolders(const std::string& path);

}  // namespace Win32Internal
