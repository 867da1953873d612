// The subject colour table: each base subject's six numbers (hue, light chroma,
// accent lightness, accent-as-text lightness, dark chroma, dark lightness) and
// the second-board ids that share them. The build writes the style sheet's
// per-subject rules from this same table, so the two can never disagree.
// Globals: QV_SUBJ_ROWS.
// Progress keys written: none.

var QV_SUBJ_ROWS = [
  ["maths", 258, 0.190, 0.568, 0.508, 0.144, 0.725, ["maths_edx", "maths_aqa", "maths_ocr"]],
  ["fpm", 302, 0.210, 0.586, 0.526, 0.166, 0.735, []],
  ["bus", 48, 0.157, 0.577, 0.517, 0.136, 0.710, ["bus_edx"]],
  ["econ", 170, 0.102, 0.515, 0.455, 0.102, 0.665, ["econ_aqa", "econ_ocr"]],
  ["cs", 358, 0.190, 0.587, 0.527, 0.162, 0.718, ["cs_aqa"]],
  ["englit", 326, 0.190, 0.587, 0.527, 0.162, 0.717, ["englit_edq"]],
  ["englang", 80, 0.117, 0.566, 0.506, 0.102, 0.745, ["englang_edq"]],
  ["bio", 142, 0.150, 0.548, 0.488, 0.128, 0.715, ["bio_aqa"]],
  ["chem", 216, 0.098, 0.554, 0.494, 0.085, 0.693, ["chem_aqa", "combsci_aqa"]],
  ["phys", 280, 0.190, 0.515, 0.455, 0.162, 0.670, ["phys_aqa"]],
  ["fre", 30, 0.170, 0.582, 0.522, 0.145, 0.680, ["fre_edx"]],
  ["spa", 128, 0.144, 0.552, 0.492, 0.122, 0.665, ["spa_edx"]],
  ["ger", 80, 0.090, 0.565, 0.505, 0.076, 0.670, ["ger_edx"]],
  ["geog", 190, 0.095, 0.551, 0.491, 0.081, 0.665, ["geog_edxb"]],
  ["hist", 55, 0.100, 0.570, 0.510, 0.085, 0.670, ["hist_aqa"]],
  ["music", 2, 0.180, 0.586, 0.526, 0.153, 0.685, []],
  ["rs", 230, 0.045, 0.559, 0.499, 0.038, 0.670, ["rs_edq"]],
  ["drama", 12, 0.170, 0.584, 0.524, 0.145, 0.680, []],
  ["pe", 236, 0.120, 0.557, 0.497, 0.102, 0.665, []],
  ["media", 266, 0.180, 0.571, 0.511, 0.153, 0.675, []],
  ["dt", 116, 0.127, 0.556, 0.496, 0.108, 0.665, []],
  ["food", 58, 0.137, 0.573, 0.513, 0.116, 0.675, []],
];
