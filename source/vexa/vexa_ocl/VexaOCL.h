// The whole OpenCL layer for the host: lifetime, entry-point table and the object classes.
#pragma once

#include "vexa_ocl/BufferOCL.h"
#include "vexa_ocl/CommandQueue.h"
#include "vexa_ocl/ContextOCL.h"
#include "vexa_ocl/Device.h"
#include "vexa_ocl/DeviceProperty.h"
#include "vexa_ocl/Event.h"
#include "vexa_ocl/ExceptionOCL.h"
#include "vexa_ocl/ExtensionManagerOCL.h"
#include "vexa_ocl/Image.h"
#include "vexa_ocl/Kernel.h"
#include "vexa_ocl/OCLLibrary.h"
#include "vexa_ocl/Platform.h"
#include "vexa_ocl/ProgramOCL.h"
#include "vexa_ocl/Range.h"
#include "vexa_ocl/Sampler.h"
