// The usage text, printed for every malformed command line.
#pragma once

void PrintUsage();
