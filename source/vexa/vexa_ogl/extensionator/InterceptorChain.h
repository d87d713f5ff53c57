// The push, pop and teardown rules shared by the OpenGL and the WGL chain, over the chain's
// exported head pointer. Internal to the library.
#pragma once

#include <atomic>
#include <mutex>
#include <new>

#include "core/InternalCheck.h"
#include "core/VexaMemory.h"

namespace Vexa::OGL::internal {

// Where a chain reports from: its source file and the fixed lines of its checks.
struct ChainSite {
  const char* file;
  int createLine;
  int destroyCheckLine;
  int releaseLine;
  int addCheckLine;
  const char* destroyCheckText;
};

// Link is the interface, Decorator its forwarding base, Checker the innermost link the chain
// owns. Changes are serialised by one mutex per chain, so two threads that meet an empty chain
// create one checker between them; the head is read lock-free.
template <class Link, class Decorator, class Checker>
class InterceptorChain {
 public:
  // `alone`, when given, names the checker while it is the whole chain (null otherwise), for callers
  // that go straight to what it calls when nothing stands in front of it.
  InterceptorChain(Link*& head, const ChainSite& site, std::atomic<Link*>* alone = nullptr)
      : head_(head), site_(site), alone_(alone) {}

  Link* instance() {
    Link* head = std::atomic_ref<Link*>(head_).load(std::memory_order_acquire);
    if (head != nullptr) return head;
    std::lock_guard lock(mutex_);
    return headOrNewChecker();
  }

  void destroy() {
    std::lock_guard lock(mutex_);
    Link* head = std::atomic_ref<Link*>(head_).load(std::memory_order_relaxed);
    if (head == nullptr) return;
    auto* checker = dynamic_cast<Checker*>(head);
    if (checker == nullptr) {
      Vexa_private::ThrowInternalException(site_.file, site_.destroyCheckLine, site_.destroyCheckText);
    }
    setHead(nullptr);
    checker_ = nullptr;
    Vexa_private::DeleteObject(checker, site_.file, site_.releaseLine);
  }

  void add(Decorator* decorator) {
    if (decorator == nullptr) {
      Vexa_private::ThrowInternalException(site_.file, site_.addCheckLine, "Enforce decorator != NULL");
    }
    std::lock_guard lock(mutex_);
    Link* head = headOrNewChecker();
    // A decorator with no next link would have nowhere to forward its calls.
    if (head == nullptr) throw std::bad_alloc();
    // A second push of the same decorator would close the chain into a loop.
    for (Link* link = head; link != nullptr;) {
      if (link == decorator) {
        Vexa_private::ThrowInternalException(site_.file, site_.addCheckLine,
                                             "decorator is already in the chain");
      }
      auto* next = dynamic_cast<Decorator*>(link);
      link = next != nullptr ? next->interceptor() : nullptr;
    }
    decorator->setInterceptor(head);
    setHead(decorator);
  }

  Decorator* pop() {
    std::lock_guard lock(mutex_);
    auto* top = dynamic_cast<Decorator*>(std::atomic_ref<Link*>(head_).load(std::memory_order_relaxed));
    if (top == nullptr) return nullptr;
    setHead(top->interceptor());
    return top;
  }

 private:
  Link* headOrNewChecker() {
    Link* head = std::atomic_ref<Link*>(head_).load(std::memory_order_relaxed);
    if (head == nullptr) {
      head = Vexa_private::NewObject<Checker>(site_.file, site_.createLine);
      checker_ = head;
      setHead(head);
    }
    return head;
  }

  void setHead(Link* head) {
    if (alone_ != nullptr)
      alone_->store(head != nullptr && head == checker_ ? head : nullptr, std::memory_order_release);
    std::atomic_ref<Link*>(head_).store(head, std::memory_order_release);
  }

  Link*& head_;
  const ChainSite& site_;
  std::atomic<Link*>* alone_;
  Link* checker_ = nullptr;  // the checker this chain made, while it lives
  std::mutex mutex_;
};

}  // namespace Vexa::OGL::internal
