// The source that builds the shared precompiled header.
