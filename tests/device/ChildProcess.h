#pragma once

#include <functional>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace DeviceTest {

// A second process: runs `body`, tells the parent it has, and exits with
// body's answer once the parent lets it (Finish), without running any
// destructor of its own, so what body left held stays held until then.
class Child {
public:
    explicit Child(std::function<int()> body)
    {
        if (pipe(toChild_) != 0 || pipe(toParent_) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            const int answer = body();
            char c = 1;
            (void)!write(toParent_[1], &c, 1);
            (void)!read(toChild_[0], &c, 1);
            _exit(answer);
        }
        char c;
        if (read(toParent_[0], &c, 1) != 1)
            throw std::runtime_error("child gone");
    }
    // Lets the child finish and returns its exit code.
    int Finish()
    {
        char c = 1;
        (void)!write(toChild_[1], &c, 1);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Child()
    {
        if (pid_ > 0)
            Finish();
    }
    pid_t Pid() const { return pid_; }

private:
    int toChild_[2];
    int toParent_[2];
    pid_t pid_ = -1;
};

}  // namespace DeviceTest
