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

bool DetectAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

const bool Avx2Supported = DetectAvx2();

}  // namespace

bool WideKernels()
{
    return WideKernelsSupported;
}

bool Avx2Kernels()
{
    return Avx2Supported;
}
#endif
