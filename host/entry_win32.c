/* The Windows player's entry point in the compact builds, in place of the C
   runtime's start-up (cmake/compact.cmake links it with -nostartfiles): the
   player takes no arguments, reads no environment, has no thread-local data
   and needs no handler of the runtime's, so all the start-up it needs is its
   constructors run and its status handed to ExitProcess. The C runtime's
   DLL (msvcrt.dll) sets up its own heap and streams when it loads. C, not
   C++, since C++ may not call main. */

#include <windows.h>

int main(void);

/* GCC calls this at the start of main on this target, to run the
   constructors; the entry below has run them already. Kept through LTO
   (used): the call is made after the linker was told who calls what. */
__attribute__((used)) void __main(void) {}

/* The linker's list of constructors: -1, the constructors, 0; run last to
   first, as the runtime's start-up does. */
extern void (*__CTOR_LIST__[])(void);

/* The stack Windows starts a process on is aligned to 4 bytes; SSE2 locals
   want 16. */
__attribute__((force_align_arg_pointer, noreturn)) void tarveluneStart(void)
{
    unsigned count = 0;
    while (__CTOR_LIST__[count + 1] != 0)
        ++count;
    while (count > 0)
        __CTOR_LIST__[count--]();
    ExitProcess((UINT)main());
}
