// The site writer: saves copies of sites in order on a thread of its own.
#include "sites/Sites.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace sylvenet {

std::unique_ptr<TSite> CopySite(const TSite& site) {
    auto copy = std::make_unique<TSite>();
    copy->Id = site.Id;
    copy->Name = site.Name;
    copy->Notes = site.Notes;
    copy->FileName = site.FileName;
    copy->Stacks.reserve(site.Stacks.size());
    for (const auto& s : site.Stacks)
        copy->Stacks.push_back(std::make_unique<TSiteStack>(*s));
    copy->Groups.reserve(site.Groups.size());
    for (const auto& g : site.Groups)
        copy->Groups.push_back(std::make_unique<TSiteGroup>(*g));
    return copy;
}

struct TSiteWriter::TImpl {
    struct TJob {
        std::unique_ptr<TSite> Site;
        std::string FileName;
    };
    TFailed Failed;
    std::mutex Lock;
    std::condition_variable Wake;  // a job was queued, or the writer is to end
    std::condition_variable Ended; // a job ended
    std::deque<TJob> Jobs;         // not started yet, in the order queued
    std::vector<std::unique_ptr<TSite>> Dropped; // copies a newer one replaced; freed here, not by the queuer
    bool Writing = false;
    bool Stop = false;
    std::thread Thread;

    void Run() {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            Wake.wait(lock, [&] { return Stop || !Jobs.empty(); });
            if (Jobs.empty()) return; // stopping, nothing left
            TJob job = std::move(Jobs.front());
            Jobs.pop_front();
            std::vector<std::unique_ptr<TSite>> dropped;
            dropped.swap(Dropped);
            Writing = true;
            lock.unlock();
            dropped.clear();
            std::string error;
            try {
                job.Site->SaveToFile(job.FileName);
            } catch (const std::exception& e) {
                error = e.what();
            } catch (...) {
                error = "Unbekannter Fehler";
            }
            // The copy goes here too, not on the thread that waits.
            job.Site.reset();
            if (!error.empty() && Failed) Failed(job.FileName, error);
            lock.lock();
            Writing = false;
            Ended.notify_all();
        }
    }
};

TSiteWriter::TSiteWriter(TFailed failed) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Failed = std::move(failed);
    FImpl->Thread = std::thread([impl = FImpl.get()] { impl->Run(); });
}

TSiteWriter::~TSiteWriter() {
    {
        std::lock_guard<std::mutex> lock(FImpl->Lock);
        FImpl->Stop = true;
    }
    FImpl->Wake.notify_all();
    FImpl->Thread.join();
}

void TSiteWriter::Queue(std::unique_ptr<TSite> copy, const std::string& fileName) {
    {
        std::lock_guard<std::mutex> lock(FImpl->Lock);
        auto& jobs = FImpl->Jobs;
        for (auto it = jobs.begin(); it != jobs.end(); ++it)
            if (it->FileName == fileName) {
                FImpl->Dropped.push_back(std::move(it->Site));
                jobs.erase(it);
                break; // at most one queued per file
            }
        jobs.push_back({std::move(copy), fileName});
    }
    FImpl->Wake.notify_all();
}

void TSiteWriter::Flush() {
    std::unique_lock<std::mutex> lock(FImpl->Lock);
    FImpl->Ended.wait(lock, [&] { return FImpl->Jobs.empty() && !FImpl->Writing; });
}

} // namespace sylvenet
