// kelvora: the configuration panel of a three-pedal USB foot switch.
#include "app/Program.h"

int main(int argc, char* argv[]) { return kelvora::RunProgram(argc, argv); }
