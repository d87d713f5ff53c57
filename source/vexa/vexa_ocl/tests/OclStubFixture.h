// A test fixture over the stub OpenCL runtime: loads a variant, resets it and points the layer at it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "stub/OclStub.h"
#include "vexa_ocl/VexaOCL.h"

class StubRuntime : public ::testing::Test {
 protected:
  static std::string Dir(const std::string& variant) {
    return std::string(OCL_STUB_ROOT) + "/" + variant + "/";
  }

  void SetUp() override { Open("full"); }

  void TearDown() override {
    if (Vexa::OCL::Library::IsInitialized()) Vexa::OCL::Library::Terminate();
    if (reset_) reset_();
    if (library_) dlclose(library_);
  }

  // Keeps the variant loaded (so its state survives the layer's unloading) and resets it.
  void Open(const std::string& variant) {
    if (library_) dlclose(library_);
    library_ = dlopen((Dir(variant) + "libOpenCL.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library_) << dlerror();
    auto state = reinterpret_cast<OclStubState* (*)()>(dlsym(library_, "oclStubState"));
    reset_ = reinterpret_cast<void (*)()>(dlsym(library_, "oclStubReset"));
    ASSERT_TRUE(state && reset_);
    reset_();
    stub_ = state();
  }

  // Points the layer at the variant and initialises it.
  void Initialize(const std::string& variant = "full") {
    Vexa::OCL::Library::IsOpenCLAvailable(Dir(variant));
    Vexa::OCL::Library::Initialize();
  }

  static const Vexa::OCL::FunctionTable& Table() { return Vexa::OCL::ExtensionManager::instance()->table(); }

  void* library_ = nullptr;
  void (*reset_)() = nullptr;
  OclStubState* stub_ = nullptr;
};

// Expects an InternalException with the given message.
#define EXPECT_INTERNAL(statement, text)              \
  try {                                               \
    statement;                                        \
    ADD_FAILURE() << "no exception from " #statement; \
  } catch (const Vexa::InternalException& e) {        \
    EXPECT_STREQ(text, e.message());                  \
  }

// Expects an ExceptionOCL with the given status.
#define EXPECT_OCL_STATUS(statement, status)                       \
  try {                                                            \
    statement;                                                     \
    ADD_FAILURE() << "no exception from " #statement;              \
  } catch (const Vexa::OCL::ExceptionOCL& e) {                     \
    EXPECT_EQ(static_cast<unsigned int>(status), e.errorNumber()); \
  }
