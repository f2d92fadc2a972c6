#pragma once
// Clip input: probing, decoding and the decoded frame.

#include "motion/ClipDecoder.h"
#include "motion/ClipErrors.h"
#include "motion/ClipInfo.h"
#include "motion/ClipTags.h"
#include "motion/VideoFrame.h"
