/* A shared library that is not the runtime at all: no OrtGetApiBase. */
int halvexNotTheRuntime(void)
{
    return 1;
}
