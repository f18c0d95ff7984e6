/** The page's own version, shown in the sidebar and the settings dialog. */
export const APP_VERSION = '0.3.5';
