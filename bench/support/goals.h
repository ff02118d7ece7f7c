// The project's speed goals: the one table every benchmark takes its goals
// from (bench/support/goals.cpp), so that a goal is stated once.
//
// A goal compares a figure (mostly a ratio of two sides measured in the same
// run) with its target: at least or at most.
#pragma once

#include <string_view>

namespace zarvel::bench {

enum class GoalSense { kAtLeast, kAtMost };

struct Goal {
  const char* id;    // short name, used by the benchmark
  const char* what;  // the figure, as printed
  GoalSense sense;
  double target;
};

// The goal named ID; a benchmark naming an unknown goal is a programming error
// and ends the program.
const Goal& FindGoal(std::string_view id);

// Whether FIGURE meets GOAL.
bool Meets(const Goal& goal, double figure);

}  // namespace zarvel::bench
