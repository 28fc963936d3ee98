#include "engine/PerfThread.h"

PerfThread::PerfThread(Dispatcher& dispatcher, const PerfTestParams* params)
    : TestThread(dispatcher), params_(params ? *params : PerfTestParams{}) {}

void PerfThread::Execute() { ShowStatus(params_.View, "Testing ..."); }
