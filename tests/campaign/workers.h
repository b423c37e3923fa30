// Forked worker processes for the campaign's boots: each process has its own address space,
// so that the boards' RAM fills and page faults do not contend on one, and an emulator that
// crashes costs one run, not the campaign.
#ifndef TESTS_CAMPAIGN_WORKERS_H
#define TESTS_CAMPAIGN_WORKERS_H

#include <cstddef>
#include <functional>
#include <string>

namespace campaign {

// Runs job(k) for every k below `count` in `processes` children, which take the next k as
// each finishes one. In the parent, done(k, result) gets each job's result as it arrives,
// and lost(k, why) each job whose worker died while running it. Returns when every job
// is accounted for; one never started (all workers dead) goes to lost() too.
void run_in_processes(std::size_t count, unsigned processes, const std::function<std::string(std::size_t)>& job,
                      const std::function<void(std::size_t, const std::string&)>& done,
                      const std::function<void(std::size_t, const std::string&)>& lost);

}  // namespace campaign

#endif
