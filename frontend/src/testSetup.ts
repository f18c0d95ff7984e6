import { configure } from '@testing-library/react';

// A loaded machine (CI runs every suite at once) can take seconds to settle a render;
// waiting longer only slows a failing test, never a passing one.
configure({ asyncUtilTimeout: 10000 });
