// The built-in curriculum tables behind the configuration's and the plan's
// lookup interface, and the conversion of a catalogue row to a configured subject.
#pragma once

#include "config/curriculum_lookup.hpp"

namespace orvane {

struct CatalogSubject;

// A catalogue row in configuration form: topics joined with their extras, the
// subject's rates, links, pace and weekly pieces (or their defaults). Not normalised.
SubjectCfg catalog_subject_config(const CatalogSubject& row);

// The built-in tables.
const CurriculumLookup& builtin_curriculum();

}  // namespace orvane
