/*
 * Starts one forked child per slot, and each child loops on its go pipe: one byte there starts a
 * turn, and the child writes a NUL-terminated answer to its done pipe. Round releases every child
 * and then reads the answers in child order. End closes all of the parent's pipe ends and reaps
 * the children. Pipes are opened close-on-exec, and each child closes the ends that belong to the
 * parent and to its siblings.
 */
#include "support/ForkedRounds.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>

namespace TestSupport {

namespace {

void SendByte(int fd)
{
    (void)!::write(fd, "g", 1);
}

[[noreturn]] void RunChild(int child, int go, int done, const ForkedRounds::Work& work)
{
    char c;
    // The loop ends when the go pipe reports end of file or an error, which happens once End
    // closes the parent's write end.
    for (int round = 0; ::read(go, &c, 1) == 1; ++round) {
        ForkedRounds::Turn turn(child, round, go, done);
        try {
            work(turn);
        } catch (const std::exception& e) {
            turn.Answer(e.what());
        } catch (...) {
            turn.Answer("an exception that is no std::exception");
        }
        // This is a no-op when the work or a catch has already answered, because a turn sends only
        // its first answer.
        turn.Answer("");
    }
    // No destructor of the parent's objects runs here: they are the parent's.
    ::_exit(0);
}

}  // namespace

void ForkedRounds::Turn::Answer(const std::string& text)
{
    if (answered_)
        return;
    answered_ = true;
    (void)!::write(done_, text.c_str(), text.size() + 1);
}

void ForkedRounds::Turn::AnswerAndHold(const std::string& text)
{
    Answer(text);
    char c;
    (void)!::read(go_, &c, 1);
}

ForkedRounds::ForkedRounds(int count, const Work& work)
{
    for (int k = 0; k < count; ++k) {
        int go[2], done[2];
        // If a pipe or fork fails, the children already started are ended before the throw.
        if (::pipe2(go, O_CLOEXEC) != 0) {
            End();
            throw std::runtime_error("pipe failed");
        }
        if (::pipe2(done, O_CLOEXEC) != 0) {
            ::close(go[0]);
            ::close(go[1]);
            End();
            throw std::runtime_error("pipe failed");
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only the parent may hold the pipes' other ends, or they never end.
            for (const Child& other : children_) {
                ::close(other.go);
                ::close(other.done);
            }
            ::close(go[1]);
            ::close(done[0]);
            RunChild(k, go[0], done[1], work);
        }
        ::close(go[0]);
        ::close(done[1]);
        if (pid < 0) {
            ::close(go[1]);
            ::close(done[0]);
            End();
            throw std::runtime_error("fork failed");
        }
        children_.push_back({pid, go[1], done[0]});
    }
}

ForkedRounds::~ForkedRounds()
{
    End();
}

std::vector<std::string> ForkedRounds::Round()
{
    Release();
    std::vector<std::string> answers;
    for (const Child& child : children_) {
        std::string answer;
        char c;
        ssize_t got;
        // Reads byte by byte up to the NUL. A read of 0 means the child exited without answering,
        // and a failed read ends the answer with the same note.
        while ((got = ::read(child.done, &c, 1)) == 1 && c != '\0')
            answer += c;
        if (got != 1)
            answer += "<the child ended without answering>";
        answers.push_back(answer);
    }
    return answers;
}

void ForkedRounds::Release()
{
    for (const Child& child : children_)
        SendByte(child.go);
}

// Every pipe closes before any child is waited for: a child waiting on its go
// pipe reads its end, and one still answering is stopped by the closed pipe.
void ForkedRounds::End()
{
    for (const Child& child : children_) {
        ::close(child.go);
        ::close(child.done);
    }
    for (const Child& child : children_)
        ::waitpid(child.pid, nullptr, 0);
    children_.clear();
}

}  // namespace TestSupport
