// Worker-thread task queues with three priority lanes; completions go back to the creating thread
// through that thread's dispatcher.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "norvik/dispatcher.h"
#include "norvik/lockable.h"

namespace norvik::thread {

class QueueImpl;

class Queue {
 public:
  using Hook = void (*)();

  class Task : public Lockable {
   public:
    // completionKind 0: no completion; 1: Complete is posted to the queue's dispatcher and the worker
    // goes on; other values: the worker waits until the dispatcher's thread ran Complete.
    explicit Task(int completionKind = 0) : completionKind_(completionKind) {}
    virtual ~Task();
    // Removes a waiting task from its queue; a running task only gets the flag.
    virtual void Cancel();
    virtual bool IsCancelled() const { return cancelled_.load(); }
    virtual int GetPriority() const;
    // A waiting task moves to the end of its new lane.
    virtual void SetPriority(int priority);
    virtual std::shared_ptr<Queue> GetQueue() const;
    virtual const char* GetName() const = 0;
    virtual void Execute() = 0;  // on a worker thread
    virtual void Complete();     // on the queue's creating thread

    std::shared_ptr<Task> GetSelf() const;
    void SetSelf(const std::shared_ptr<Task>& self);
    void SetQueue(const std::shared_ptr<QueueImpl>& queue);
    int completionKind() const { return completionKind_; }

   private:
    friend class QueueImpl;
    std::weak_ptr<Task> self_;
    std::weak_ptr<QueueImpl> queue_;
    int priority_ = 1;
    bool inLane_ = false;
    std::atomic<bool> cancelled_{false};
    const int completionKind_;
  };

  // Call on a thread with a message loop if completions are wanted: the queue's dispatcher is its.
  static std::shared_ptr<Queue> Create(const std::string& name, Hook startHook, Hook endHook);
  static std::shared_ptr<Queue> Create(Hook startHook = nullptr, Hook endHook = nullptr);
  virtual ~Queue();

  // False for a null task, a shut-down queue or a task already waiting in a queue.
  virtual bool Post(std::shared_ptr<Task> task) = 0;
  virtual std::shared_ptr<Dispatcher> GetDispatcher() = 0;
  virtual bool IsEmpty() = 0;
  virtual size_t GetCount() = 0;
  virtual int GetMaxThreads() = 0;
  // Values below 1 change nothing.
  virtual void SetMaxThreads(int count) = 0;
  virtual void SetRunning(bool running) = 0;
  virtual bool IsSuspended() = 0;
  virtual void Shutdown() = 0;
  virtual bool IsShutdown() = 0;

  // Wraps work and completion as a task, posts it and returns it (also when the post was refused).
  static std::shared_ptr<Task> PostFunction(const std::shared_ptr<Queue>& queue,
                                            std::function<void(Task&)> work,
                                            std::function<void(Task&)> completion, int priority,
                                            int completionKind);
  // Runs one task's Execute on a thread of its own.
  static void RunOneShot(const std::shared_ptr<Task>& task, Hook startHook, Hook endHook);
};

}  // namespace norvik::thread
