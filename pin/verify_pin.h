// The PIN verification exports, SKF_VerifyPIN and SKF_VerifyPIN4KV, are
// declared in the public header.
#pragma once

#include "dispatch/skf_types.h"
