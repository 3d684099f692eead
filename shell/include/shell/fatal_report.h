#pragma once
// The ends of the program that would otherwise leave no word. Each says why on standard
// error and, where the window system can still show one, in a message box: a crash (a
// fatal signal), an error nothing caught, and a start-up that cannot go on.

#include <string>

// Installs the reports for the rest of the run, naming the program `program` ("velmora",
// its message boxes titled "Velmora"); `message_boxes` when a user's desktop can show
// them (a headless run has nobody to answer one). A write to a peer that has gone (a
// closed socket or pipe) then fails as an error instead of ending the program.
void InstallFatalReports(const char* program, bool message_boxes);

// Reports an error that ends the program: "<program>: <why>" on standard error and, when
// `message_box` is set, message boxes were installed and this is the user-interface
// thread, the same text in a message box.
void ReportFatalError(const std::string& why, bool message_box = true);
