#include "shell/fatal_report.h"

#include "platform/dialog.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

namespace {

char g_program[32] = "velmora";
bool g_message_boxes = false;
std::thread::id g_ui_thread;
bool g_reporting = false; // a report is being shown: a failure inside it only writes

struct FatalSignal {
    int number;
    const char* text;
    struct sigaction previous;
};
FatalSignal g_signals[] = {
    {SIGSEGV, "a memory access fault (SIGSEGV)", {}},
    {SIGBUS, "a bus error (SIGBUS)", {}},
    {SIGILL, "an illegal instruction (SIGILL)", {}},
    {SIGFPE, "an arithmetic fault (SIGFPE)", {}},
    {SIGABRT, "an abort (SIGABRT)", {}},
};

void write_text(const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

// Runs in the signal's context: only writes, then hands the signal to whoever had it
// before (the default end, or a sanitizer's report), which then ends the program.
void on_fatal_signal(int number, siginfo_t* info, void*)
{
    for (auto& s : g_signals) {
        if (s.number != number)
            continue;
        write_text(g_program);
        write_text(": ended by ");
        write_text(s.text);
        write_text("\n");
        ::sigaction(number, &s.previous, nullptr);
        // A fault comes again when its instruction runs again; a signal that was sent
        // (kill, abort) is raised again.
        bool const fault = info && info->si_code > 0 && number != SIGABRT;
        if (!fault)
            ::raise(number);
        return;
    }
}

[[noreturn]] void on_terminate()
{
    std::string why = "an unexpected error";
    if (std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            why += std::string(": ") + e.what();
        } catch (...) {
        }
    }
    ReportFatalError("ended by " + why);
    ::signal(SIGABRT, SIG_DFL); // the reason is given: the abort adds nothing
    std::abort();
}

} // namespace

void InstallFatalReports(const char* program, bool message_boxes)
{
    std::snprintf(g_program, sizeof g_program, "%s", program);
    g_message_boxes = message_boxes;
    g_ui_thread = std::this_thread::get_id();
    ::signal(SIGPIPE, SIG_IGN);
    for (auto& s : g_signals) {
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        ::sigaction(s.number, &action, &s.previous);
    }
    std::set_terminate(on_terminate);
}

void ReportFatalError(const std::string& why, bool message_box)
{
    std::fprintf(stderr, "%s: %s\n", g_program, why.c_str());
    std::fflush(stderr);
    if (!message_box || !g_message_boxes || g_reporting || std::this_thread::get_id() != g_ui_thread)
        return;
    g_reporting = true;
    std::string caption = g_program;
    caption[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(caption[0])));
    MessageBox(0, why.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
    g_reporting = false;
}
