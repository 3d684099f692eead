// Loading the platform's own libraries from beside it.
#include "host/beside.h"

#include <dlfcn.h>

namespace platform::host {

namespace {

// The folder of the file this library was loaded from, with its final slash.
std::string own_folder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LoadBesidePlatform), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    auto const slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

} // namespace

void const* LoadBesidePlatform(char const* file, char const* entry, char const* what, std::string* error)
{
    std::string const folder = own_folder();
    if (folder.empty()) {
        *error = std::string(what) + " " + file + " cannot be found: the platform library's own folder is unknown";
        return nullptr;
    }
    std::string const path = folder + file;
    // Kept for the rest of the process: what it made may live until the end. Every
    // reference is bound now, so a library that does not fit fails here, with its name.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        char const* why = dlerror();
        *error = std::string(what) + " cannot be loaded (" + (why ? why : path) + ")";
        return nullptr;
    }
    using Entry = void const* (*)();
    auto const call = reinterpret_cast<Entry>(dlsym(handle, entry));
    void const* table = call ? call() : nullptr;
    if (!table)
        *error = std::string(what) + " " + path + " has no entry " + entry;
    return table;
}

} // namespace platform::host
