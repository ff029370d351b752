# Cross build for Windows x86_64 with Debian's mingw-w64 (g++-mingw-w64-x86-64,
# gfortran-mingw-w64-x86-64):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-windows
# makes dsvd.exe with the BLAS DLL beside it, and stgunpack.exe; they run
# under Wine for the conformance test (conformance/).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
# The win32 thread model: the program is single-threaded and needs no
# winpthreads DLL beside it.
find_program(CMAKE_C_COMPILER NAMES ${MINGW_TRIPLET}-gcc-win32 ${MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_TRIPLET}-g++-win32 ${MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A self-contained executable: the C and C++ runtimes linked in, so that
# Wine needs no mingw DLLs on its path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The Fortran compiler builds the reference BLAS's level-1 routines that dsvd
# calls into the DLL beside dsvd.exe (blas/CMakeLists.txt).
find_program(CMAKE_Fortran_COMPILER NAMES ${MINGW_TRIPLET}-gfortran-win32 ${MINGW_TRIPLET}-gfortran)
