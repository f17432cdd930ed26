// The documentation pages reach the shell only through this.
import { CommandClient } from '../api';

export const dravin = CommandClient.dravin;
