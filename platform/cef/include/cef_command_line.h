// CefCommandLine: a program, its switches ("--name" or "--name=value") and its plain arguments.
#pragma once

#include <map>
#include <vector>

#include "cef_base.h"

class CEF_EXPORT CefCommandLine : public virtual CefBase {
 public:
  typedef std::vector<CefString> ArgumentList;
  typedef std::map<CefString, CefString> SwitchMap;

  // A new empty, writable command line.
  static CefRefPtr<CefCommandLine> CreateCommandLine();
  // The process's own command line (read-only); in the browser process after CefInitialize it also
  // holds the switches the application added in OnBeforeCommandLineProcessing.
  static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

  virtual bool IsValid() = 0;
  virtual bool IsReadOnly() = 0;
  virtual CefRefPtr<CefCommandLine> Copy() = 0;
  // argv[0] is the program; "--" ends the switches.
  virtual void InitFromArgv(int argc, const char* const* argv) = 0;
  virtual void InitFromString(const CefString& command_line) = 0;
  virtual void Reset() = 0;
  // Program, switches in insertion order, then the arguments.
  virtual void GetArgv(std::vector<CefString>& argv) = 0;
  virtual CefString GetCommandLineString() = 0;
  virtual CefString GetProgram() = 0;
  virtual void SetProgram(const CefString& program) = 0;
  virtual bool HasSwitches() = 0;
  // Names are matched case-insensitively, without the leading dashes.
  virtual bool HasSwitch(const CefString& name) = 0;
  virtual CefString GetSwitchValue(const CefString& name) = 0;
  virtual void GetSwitches(SwitchMap& switches) = 0;
  // The name is kept as given (it may contain "="); a repeated name replaces the earlier value.
  virtual void AppendSwitch(const CefString& name) = 0;
  virtual void AppendSwitchWithValue(const CefString& name, const CefString& value) = 0;
  virtual bool HasArguments() = 0;
  virtual void GetArguments(ArgumentList& arguments) = 0;
  virtual void AppendArgument(const CefString& argument) = 0;
  // Puts a launcher in front of the program (accepted and kept; the stand-in never runs it).
  virtual void PrependWrapper(const CefString& wrapper) = 0;
};
