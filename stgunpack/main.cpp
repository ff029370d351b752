// Program entry of stgunpack; the driver is RunStgUnpack (stgunpack.cpp).
#include "stgunpack/stgunpack.h"

int main(int argc, char* argv[]) { return RunStgUnpack(argc, argv); }
