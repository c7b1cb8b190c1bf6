#pragma once
// The program's main routine: reads the own container, chooses the role and runs it.
#include <string>


// Window class of this run's main window, also the single-instance key.
const std::string& StubClassName();

// Role tests, as the main routine evaluates them.
bool ThisIs_Plain_AutoUpdate_Exe();
bool ThisIs_X_AutoUpdate_Exe();
bool SpanCopyWanted();
bool IsSpanCopy();

// Both return the exit code the process ends with.
int RunStub();
int DoRunStubWin();
// Starts the temp-folder copy of a multi-disk launcher and returns without waiting.
void RunSpanCopy();
