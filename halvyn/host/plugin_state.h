// The plug-in's process-wide life-cycle state and its idle task queue, as the rest of the plug-in
// reads it. Host main thread only; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <functional>

#include "imbrast/ib_suites.h"

namespace kst {

const IBBasicSuite* GetBasicSuite();
IBPluginRef GetPluginRef();
// True between a successful "Startup" and "Shutdown".
bool IsPluginStarted();

void* GetCurrentHostView();
void SetCurrentHostView(void* view);
// The last host state given to the state callback (3 after a deferred start).
int32_t GetHostState();

bool IsHostModal();
bool IsHostModalByDialog();
bool IsHostNotModal();
void SetModalDialogFlag(bool modal);
bool GetModalDialogFlag();
void ChangeOpenDialogCount(bool opened);
bool IsPluginDialogOpen();

// Appends deferred work; the first post of a plug-in life registers the host's 'Idle' notifier.
void PostIdleTask(std::function<void()> task);
// Deferred work that lets the host have its turn first: it runs at the start of the next 'Idle' call
// that begins after this post, not in the call running now.
void PostNextIdleTask(std::function<void()> task);
// The 'Idle' notifier: runs the queue while the host is idle and the engine is not being pumped.
void RunIdleTasks();
size_t IdleTaskCount();

bool IsCommandProcessingEnabled();
void EnableCommandProcessing();

void StartRuntime();
// True once after each runtime start: the engine timer's first tick turns host notifications on.
bool TakeFirstTick();
void StopRuntime(bool full);
bool HasActiveMainFramePanel();

// Host callback [0] and the workspace event handler.
int32_t OnHostStateChanged(int32_t state);

// Frees what `release` frees at the end of the plug-in's shutdown, after everything else; releases run
// in the reverse order of their registration, once each. The host unloads the plug-in after its
// shutdown, and what a static pointer still held then would never be freed.
void AtPluginShutdown(void (*release)());
void RunPluginShutdownReleases();

// An object of the plug-in's life: made at its first use, freed by the shutdown (AtPluginShutdown),
// made anew by a use after it. One object per Tag (a type of its user's own). Host main thread only.
template <typename Tag, typename T>
T& PerPluginLife() {
  static T* object = nullptr;  // a plain pointer: nothing is left to destroy when the library goes
  if (!object) {
    object = new T();
    AtPluginShutdown([] {
      T* gone = object;
      object = nullptr;
      delete gone;
    });
  }
  return *object;
}

}  // namespace kst
