// Writes a complete demo BBS in WWIV 4.2x format: the demo's data and the tests' fixture builder.
#pragma once
