/*
 * Turns the words of an edit command into a list of steps, then applies them in order to the sound
 * held in the global Doc and writes the result. The whole command line is parsed before the input
 * is opened, so a misspelt step costs no work. Steps share the selection in Doc.EDpos and
 * Doc.EDSamples, which is why a select affects the steps after it. The first step that does not
 * succeed ends the run with nothing written.
 */
#include "edit_command.h"

#include "cli_support.h"

#include "core/document.h"
#include "core/shell_hooks.h"
#include "edit/edit_commands.h"
#include "edit/edit_ops.h"
#include "edit/effects.h"
#include "edit/paste_source.h"
#include "edit/undo.h"

#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kSelect = -1;    // the view's mouse selection
constexpr int kSelectAll = IDM_SELECTALL;

struct StepWord {
    std::string_view word;
    int command;
    int arguments;
};

// The argument count drives the parser, and run_step indexes a step's arguments without checking
// again. A new row therefore needs a count that matches what its command reads.
constexpr StepWord kSteps[] = {
    {"select", kSelect, 2},
    {"select-all", kSelectAll, 0},
    {"delete", IDM_DELETE, 0},
    {"mute", IDM_MUTE, 0},
    {"insert", IDM_INSERTFILE, 1},
    {"mix", IDM_MIXFILE, 1},
    {"normalize", IDM_NORMALIZE, 0},
    {"louder", IDM_VOLUME_UP, 0},
    {"softer", IDM_VOLUME_DOWN, 0},
    {"faster", IDM_SPEED_FASTER, 0},
    {"slower", IDM_SPEED_SLOWER, 0},
    {"reverse", IDM_REVERSE, 0},
    {"echo", IDM_ECHO, 2},
    {"fade-in", IDM_FADE_IN, 0},
    {"fade-out", IDM_FADE_OUT, 0},
    {"undo", IDM_UNDO, 0},
};

// A step's word views the literal in kSteps, not the command line, so it stays valid after
// parsing.
struct Step {
    std::string_view word;
    int command = 0;
    std::vector<std::string> arguments;
};

struct Request {
    std::string in;
    std::string out;
    std::optional<int> target;
    std::vector<Step> steps;
};

// The Open File dialog answered with the file a step names; the tool has no clipboard.
class NamedFileSource final : public PasteSource {
public:
    // Set by run_step just before an insert or mix step; choose_file then hands it over as the
    // dialog's answer.
    std::string file;

    bool open_clipboard() override { return true; }
    HGLOBAL clipboard_wave() override { return 0; }
    void close_clipboard() override { }
    std::optional<std::string> choose_file(const OpenFileRequest&) override { return file; }
};

int usage_error(const std::string& text)
{
    print_error(text);
    std::cerr << "Try 'velmora-cli --help'.\n";
    return kExitUsage;
}

std::optional<LONG> parse_count(const std::string& text)
{
    LONG value = 0;
    // The number must fill the whole text: "12x", "+5" and " 5" give nothing, as does a value too
    // large for LONG. "-5" parses but is turned away by the sign test.
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// Parses the words after "edit"; returns the usage error's text, or nothing.
std::optional<std::string> parse_request(const std::vector<std::string>& args, Request& request)
{
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string const& word = args[i];
        if (word == "--to") {
            if (i + 1 >= args.size())
                return "--to needs an encoding";
            request.target = parse_target(args[++i]);
            if (!request.target)
                return "unknown encoding '" + args[i] + "'";
            continue;
        }
        // The first two words that do not belong to --to are taken as IN and OUT, even if they
        // spell a step. Steps are recognised from the third such word on, while --to may stand
        // between steps.
        if (files.size() < 2) {
            files.push_back(word);
            continue;
        }
        const StepWord* known = nullptr;
        for (const auto& step : kSteps) {
            if (step.word == word)
                known = &step;
        }
        if (!known)
            return "unknown step '" + word + "'";
        // The last argument sits at i + arguments and must be below the size. For echo at index 4,
        // seven words suffice (6 < 7), but with six the test 6 >= 6 reports the missing argument.
        if (i + static_cast<std::size_t>(known->arguments) >= args.size())
            return std::string{known->word} + " needs " + std::to_string(known->arguments) + " argument" +
                (known->arguments > 1 ? "s" : "");
        Step step{known->word, known->command, {}};
        for (int a = 0; a < known->arguments; ++a)
            step.arguments.push_back(args[++i]);
        // Checking here lets run_step dereference parse_count's result for the same two texts.
        if (step.command == kSelect && (!parse_count(step.arguments[0]) || !parse_count(step.arguments[1])))
            return "select needs two whole numbers, START >= 0 and COUNT >= 0";
        request.steps.push_back(std::move(step));
    }
    if (files.size() != 2)
        return "edit needs IN and OUT";
    request.in = files[0];
    request.out = files[1];
    return std::nullopt;
}

// Why the menus would not offer `command` for the sound as it is, or nothing.
std::optional<std::string> unavailable(int command)
{
    bool const editable = Doc.Sformat && IsPlainPcm(*Doc.Sformat);
    if (editable || command == kSelect || command == kSelectAll || command == IDM_UNDO)
        return std::nullopt;
    // A document without samples can still take a file's sound, whatever format it carries, since
    // there is nothing in it to edit yet.
    if ((command == IDM_INSERTFILE || command == IDM_MIXFILE) && Doc.Snvalid == 0)
        return std::nullopt;
    return std::string{"this sound's format cannot be edited"};
}

enum class StepResult { Done, Failed, Usage };

StepResult run_step(const Step& step, std::size_t number, NamedFileSource& source)
{
    auto const fail = [&](const std::string& why) {
        print_error("step " + std::to_string(number) + " (" + std::string{step.word} + "): " + why);
    };
    if (step.command == kSelect) {
        LONG const start = *parse_count(step.arguments[0]);
        LONG const count = *parse_count(step.arguments[1]);
        // The sum is made in 64 bits because two large LONG values could overflow. Ending exactly
        // at the last sample is allowed: with 1000 samples, 900 and 100 pass, 900 and 101 do not.
        if (static_cast<std::int64_t>(start) + count > Doc.Snvalid) {
            fail("START + COUNT is beyond the sound's " + std::to_string(Doc.Snvalid) + " samples");
            std::cerr << "Try 'velmora-cli --help'.\n";
            return StepResult::Usage;
        }
        Doc.EDpos = start;
        Doc.EDSamples = count;
        return StepResult::Done;
    }
    if (step.command == kSelectAll) {
        Doc.EDpos = 0;
        Doc.EDSamples = Doc.Snvalid;
        return StepResult::Done;
    }
    if (auto const why = unavailable(step.command)) {
        fail(*why);
        return StepResult::Failed;
    }
    if (step.command == IDM_INSERTFILE || step.command == IDM_MIXFILE)
        source.file = step.arguments[0];
    // Remembered before the command runs, so that messages from opening the input or from earlier
    // steps are not blamed on this one.
    std::size_t const shown = Shell().messages.size();
    SelectWholeSoundForEffect(step.command);
    // The callback stands in for the echo dialog: it enters the step's two arguments and answers
    // OK. It may run just for a step that has two, as echo does in the table.
    int const done = RunEditCommand(step.command, [&step] {
        EchoDialogOk(step.arguments[0], step.arguments[1]);
        return true;
    });
    if (!done) {
        fail(step.command == IDM_UNDO ? "there is nothing to undo" : "refused");
        return StepResult::Failed;
    }
    // Every message an operation shows reports a failure (a file it could not read, a
    // format it cannot take, memory it could not have).
    if (Shell().messages.size() != shown) {
        fail("failed");
        return StepResult::Failed;
    }
    return StepResult::Done;
}

} // namespace

int run_edit_command(const std::vector<std::string>& args)
{
    Request request;
    if (auto const error = parse_request(args, request))
        return usage_error(*error);
    if (same_file(request.in, request.out))
        return usage_error("OUT must not be IN");
    if (!open_input(request.in))
        return kExitFailed;

    // The undo record is freed on every way out, as the program frees it at exit.
    struct UndoRelease {
        ~UndoRelease() { FreeUndo(); }
    } const release_undo;
    NamedFileSource source;
    InstallPasteSource(&source);
    int status = kExitOk;
    // The status test in the loop condition stops at the first failure. Steps are numbered from 1
    // in messages, hence i + 1.
    for (std::size_t i = 0; i < request.steps.size() && status == kExitOk; ++i) {
        switch (run_step(request.steps[i], i + 1, source)) {
        case StepResult::Done:
            break;
        case StepResult::Failed:
            status = kExitFailed;
            break;
        case StepResult::Usage:
            status = kExitUsage;
            break;
        }
    }
    // The source is a local object, so its pointer must be withdrawn before this function returns.
    // The loop has no return of its own and so leads here after a failed step too.
    InstallPasteSource(nullptr);
    if (status != kExitOk)
        return status;

    // The target is judged after the steps, against the format the sound has now, because a step
    // may have changed it.
    if (request.target) {
        if (auto const refusal = conversion_refusal(*Doc.Sformat, *request.target))
            return usage_error(*refusal);
    }
    if (!write_output(request.out, request.target))
        return kExitFailed;
    std::cout << "samples " << Doc.Snvalid << '\n'
              << "selection " << Doc.EDpos << ' ' << Doc.EDSamples << '\n'
              << "undo " << (bUndoAvailable ? "on" : "off") << '\n';
    return kExitOk;
}
