#pragma once
// What the code under test prints on standard output or standard error while
// a capture lives: the stream goes to a temporary file and comes back after.

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

class StreamCapture {
public:
    // fd: 1 for standard output, 2 for standard error.
    explicit StreamCapture(int fd) : fd_(fd)
    {
        file_.open();
        std::fflush(fd_ == 1 ? stdout : stderr);
        saved_ = ::dup(fd_);
        ::dup2(file_.handle(), fd_);
    }
    ~StreamCapture() { restore(); }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    // Everything printed so far, the stream given back.
    QByteArray text()
    {
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(fd_ == 1 ? stdout : stderr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }

    int fd_;
    int saved_ = -1;
    QTemporaryFile file_;
};
