// What a switch job takes from the window when it starts (the session's
// waits, the command time-outs, the clock), and the environment the job makes
// of it on the worker, with its own log and session hold.
#pragma once

#include "app/Jobs.h"
#include "app/Services.h"
#include "app/SwitchJobs.h"

#include <memory>

namespace sylvenet {

struct TJobSetup {
    TSessionTimings Timings;
    TCommandTimeouts Timeouts;
    std::shared_ptr<TClock> Clock;

    TSwitchJobEnv Env(const TJobContext& ctx) const {
        TSwitchJobEnv env;
        env.Log = ctx.LogProc();
        env.Hold = [ctx](TPlinkSession& session) -> std::shared_ptr<void> {
            return std::shared_ptr<TJobContext::TSessionHold>(ctx.Hold(session));
        };
        env.Timings = Timings;
        env.Timeouts = Timeouts;
        env.Now = [clock = Clock] { return clock->Now(); };
        return env;
    }
};

} // namespace sylvenet
