#include "dsp/simd.h"

#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
namespace {

// Read once at load, before any render: no guard on the render path.
bool DetectWideKernels()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v4") != 0;
}

const bool WideKernelsSupported = DetectWideKernels();

}  // namespace

bool WideKernels()
{
    return WideKernelsSupported;
}
#endif
