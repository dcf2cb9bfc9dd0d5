// The site writer: saves copies of sites in order on a thread of its own.
#include "sites/Sites.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace sylvenet {

namespace {

template <class T>
void CopyAll(std::vector<std::unique_ptr<T>>& target, const std::vector<std::unique_ptr<T>>& from) {
    target.resize(from.size());
    for (size_t i = 0; i < from.size(); ++i) {
        if (target[i])
            *target[i] = *from[i];
        else
            target[i] = std::make_unique<T>(*from[i]);
    }
}

} // namespace

void CopySiteInto(TSite& target, const TSite& site) {
    target.Id = site.Id;
    target.Name = site.Name;
    target.Notes = site.Notes;
    target.FileName = site.FileName;
    target.Groups.clear(); // groups go before the stacks they name
    CopyAll(target.Stacks, site.Stacks);
    CopyAll(target.Groups, site.Groups);
}

std::unique_ptr<TSite> CopySite(const TSite& site) {
    auto copy = std::make_unique<TSite>();
    CopySiteInto(*copy, site);
    return copy;
}

struct TSiteWriter::TImpl {
    struct TJob {
        std::unique_ptr<TSite> Site;
        std::string FileName;
    };
    TFailed Failed;
    std::mutex Lock;
    std::condition_variable Wake;                // a job was queued, or the writer is to end
    std::condition_variable Ended;               // a job ended
    std::deque<TJob> Jobs;                       // not started yet, in the order queued
    std::vector<std::unique_ptr<TSite>> Dropped; // copies a newer one replaced; freed here, not by the queuer
    std::unique_ptr<TSite> Spare;                // a copy already written, for the next Queue to fill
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
            if (!error.empty() && Failed) Failed(job.FileName, error);
            lock.lock();
            if (!Spare) Spare = std::move(job.Site);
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

void TSiteWriter::Queue(const TSite& site, const std::string& fileName) {
    std::unique_ptr<TSite> copy;
    {
        std::lock_guard<std::mutex> lock(FImpl->Lock);
        copy = std::move(FImpl->Spare);
    }
    if (copy)
        CopySiteInto(*copy, site);
    else
        copy = CopySite(site);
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
