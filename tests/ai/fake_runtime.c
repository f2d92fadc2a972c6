/* Stand-ins for a wrong runtime library: one that offers no API table for
   the version asked for, built as a shared library the tests try to load. */
#include <stddef.h>
#include <stdint.h>

typedef struct {
    const void *(*GetApi)(uint32_t version);
    const char *(*GetVersionString)(void);
} FakeApiBase;

static const void *noApi(uint32_t version)
{
    (void)version;
    return NULL;
}

static const char *versionString(void)
{
    return "0.0.0";
}

static const FakeApiBase base = {noApi, versionString};

const FakeApiBase *OrtGetApiBase(void)
{
    return &base;
}
