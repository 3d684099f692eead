#include "edit_command.h"
#include "cli_support.h"
int run_edit_command(const std::vector<std::string>&)
{
    print_error("edit is being built");
    return kExitUsage;
}
