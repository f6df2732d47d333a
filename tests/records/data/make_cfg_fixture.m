% Writes cfg_octave.mat: a profile configuration "Cfg" as MATLAB tools write it,
% read back by record_matfile_test.cpp. Run from this folder:
%   octave-cli make_cfg_fixture.m
% Whole numbers stay doubles (the configuration never holds integer classes).
Cfg = struct();
Cfg.ConfigVersion = 3;
Cfg.ImagingEngine = 1;
Cfg.Layers = {[], [], []};
Cfg.Arena = struct('axis', [-1 1 -2 2 0.5 3], 'axis_type', 2, 'xi_res', 0.25, ...
                   'calib_region_inds', {{[1 2 3], [4; 5]}});
Cfg.Calib = struct('PortsCalibFile', 'ports_calib.mat', 'PortsCalibVersion', 4, ...
                   'OnlineLeakageSubtract', struct('Enable', true, 'combine_weights_method', 'MRC_per_group', ...
                                                   'ss_forget_factor', 0.95));
Cfg.DigRotation = struct('Enable', false);
Cfg.MediaEst = struct('Enable', true);
Cfg.FreqToTime = struct('Nfft', 512, 'use_nfft', true, ...
                        'Window', struct('name', {'hann', 'flat'}, 'freq', {[1 2], [3 4 5]}));
Cfg.Tracker = struct('ArenaEntryExitEdges', true, 'DetectionThresholds', [6 7 8]);
Cfg.imgProcessing = struct('PolarizationCombinerType', {{'max', 'sum'}});
Cfg.InertialRegistration = struct('Enable', true, 'OverrideSelectedPairs', {{{[1 2], [3 4]}, {5}}});
Cfg.ExtraFieldTheEngineIgnores = 'ignored';
save('-v7', 'cfg_octave.mat', 'Cfg');
% Profiles that hold less: only the engine number, an empty configuration, and an
% arena given as [].
CfgOnlyEngine = struct('ImagingEngine', 1);
CfgEmpty = [];
CfgArenaEmpty = struct('Arena', [], 'ConfigVersion', 2);
save('-v7', '-append', 'cfg_octave.mat', 'CfgOnlyEngine', 'CfgEmpty', 'CfgArenaEmpty');
