// A filled demo exam for the report's tests, benchmark and pictures.
#pragma once

#include "exam_record.h"

// An exam of 5 March 2004 (exam library date 38051) of patient "Carter, Helen M" by provider "DDS1"
// with a finding in every group of every section, TMD symptoms over several lines and clinical notes
// with tabs, blank lines and CR LF pairs; its report fills two pages of a Letter page at 600 dpi.
ExamRecord DemoExamRecord();
