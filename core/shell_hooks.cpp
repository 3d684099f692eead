/*
 * Sends message boxes through one replaceable hooks object, at first the default one, which
 * records each message and answers IDOK. Texts looked up by id and texts built at run time end in
 * the same message_box call.
 */
#include "core/shell_hooks.h"

#include "core/document.h"
#include "resources/string_table.h"

namespace {

ShellHooks g_default_hooks;
ShellHooks* g_hooks = &g_default_hooks;

constexpr UINT kOutOfMemoryId = 110;
constexpr std::size_t kMessageMaxChars = 299;

} // namespace

int ShellHooks::message_box(UINT id, std::string_view text, UINT style)
{
    messages.push_back(ShownMessage{id, style, std::string{text}});
    return IDOK;
}

bool ShellHooks::has_document_picture_bitmap() { return Doc.Picture != 0; }

ShellHooks& Shell() { return *g_hooks; }

// Only the pointer is kept, so `hooks` must outlive its installation.
void InstallShellHooks(ShellHooks* hooks) { g_hooks = hooks ? hooks : &g_default_hooks; }

int ShowMessage(UINT id, UINT style)
{
    std::string_view text = resources::program_string(id);
    // Cuts only texts looked up by id; ShowTextWarning passes its text on whole.
    if (text.size() > kMessageMaxChars)
        text = text.substr(0, kMessageMaxChars);
    UINT const shown_style = id == kOutOfMemoryId ? (MB_SYSTEMMODAL | MB_ICONSTOP) : (style | MB_TASKMODAL);
    return Shell().message_box(id, text, shown_style);
}

int ShowWarning(UINT id) { return ShowMessage(id, MB_ICONEXCLAMATION); }

int ShowTextWarning(std::string_view text) { return Shell().message_box(0, text, MB_ICONEXCLAMATION); }
