#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace DeviceTest {

// A second process: runs `body`, tells the parent it has, and exits with
// body's answer once the parent lets it (Finish), without running any
// destructor of its own, so what body left held stays held until then.
// Given `repeat`, the child runs it over and over in between, as another
// program busy with the same boards, and Finish counts the rounds it ran.
class Child {
public:
    static constexpr int kRepeatThrew = 99;

    explicit Child(std::function<int()> body, std::function<void()> repeat = {})
    {
        if (pipe(toChild_) != 0 || pipe(toParent_) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            int answer = body();
            char c = 1;
            (void)!write(toParent_[1], &c, 1);
            uint64_t rounds = 0;
            pollfd finish{toChild_[0], POLLIN, 0};
            while (repeat && answer != kRepeatThrew && poll(&finish, 1, 0) == 0) {
                try {
                    repeat();
                    ++rounds;
                } catch (...) {
                    answer = kRepeatThrew;
                }
            }
            (void)!read(toChild_[0], &c, 1);
            (void)!write(toParent_[1], &rounds, sizeof rounds);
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
        if (read(toParent_[0], &rounds_, sizeof rounds_) != sizeof rounds_)
            rounds_ = 0;
        return Reap();
    }
    // Ends the child at once, as a crash would: nothing of it is cleaned up.
    void Kill()
    {
        kill(pid_, SIGKILL);
        Reap();
    }
    ~Child()
    {
        if (pid_ > 0)
            Finish();
        for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) close(fd);
    }
    pid_t Pid() const { return pid_; }
    uint64_t Rounds() const { return rounds_; }

private:
    int Reap()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int toChild_[2] = {-1, -1};
    int toParent_[2] = {-1, -1};
    pid_t pid_ = -1;
    uint64_t rounds_ = 0;
};

}  // namespace DeviceTest
