// The BLAS held to one thread on POSIX (see dsvd/blas_threads.h): the
// process's symbols are searched for the calls that the threaded BLAS
// libraries of the system offer. RTLD_DEFAULT is not in POSIX's text, but
// every system with dlsym(3) that the program may meet has it.
#include <dlfcn.h>

#include <cstdint>

#include "dsvd/blas_threads.h"

namespace dsvd {

void HoldBlasToOneThread() {
  // OpenBLAS: void openblas_set_num_threads(int).
  if (void* call = dlsym(RTLD_DEFAULT, "openblas_set_num_threads")) {
    reinterpret_cast<void (*)(int)>(call)(1);
  }
  // BLIS: void bli_thread_set_num_threads(dim_t), dim_t a 64-bit integer.
  if (void* call = dlsym(RTLD_DEFAULT, "bli_thread_set_num_threads")) {
    reinterpret_cast<void (*)(int64_t)>(call)(1);
  }
}

}  // namespace dsvd
