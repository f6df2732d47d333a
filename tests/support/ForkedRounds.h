#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

// `count` forked copies of the test process, driven in lockstep: each Round()
// releases every child at once, each child runs its turn and answers, and the
// parent gets the answers in child order. Races between processes are held
// this way, by many rounds, never by timing.
//
// A turn that throws answers with what it threw; one that ends without
// answering answers "". The children end when the object goes, wherever they
// wait (also after a round the test stopped early), and each child holds no
// pipe end of another, so none is kept waiting by a sibling.
class ForkedRounds {
public:
    // The child's side of one round.
    class Turn {
    public:
        Turn(int child, int round, int go, int done) : child_(child), round_(round), go_(go), done_(done) {}

        int child() const { return child_; }  // 0 .. count-1
        int round() const { return round_; }  // from 0
        // Only the first answer of a turn is sent.
        void Answer(const std::string& text);
        // Answers, then waits for the parent's Release(), so whatever the turn
        // still holds stays as it is while the parent looks.
        void AnswerAndHold(const std::string& text);

    private:
        int child_, round_, go_, done_;
        bool answered_ = false;
    };
    using Work = std::function<void(Turn&)>;

    ForkedRounds(int count, const Work& work);
    ~ForkedRounds();
    ForkedRounds(const ForkedRounds&) = delete;
    ForkedRounds& operator=(const ForkedRounds&) = delete;

    // Starts one turn in every child and returns their answers.
    std::vector<std::string> Round();
    // Lets children holding after AnswerAndHold go on; waits for nothing.
    void Release();
    pid_t Pid(int child) const { return children_[child].pid; }

private:
    struct Child {
        pid_t pid;
        int go, done;
    };
    void End();

    std::vector<Child> children_;
};

}  // namespace TestSupport
